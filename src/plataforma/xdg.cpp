#include "plataforma/xdg.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace plataforma {

namespace {

std::optional<std::filesystem::path> pasta_pessoal() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // Sem HOME (serviço, sessão estranha): a entrada do usuário no banco de senhas.
  long tamanho = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> area(tamanho > 0 ? static_cast<std::size_t>(tamanho) : 16384);
  passwd entrada{};
  passwd* resultado = nullptr;
  if (::getpwuid_r(::getuid(), &entrada, area.data(), area.size(), &resultado) == 0 && resultado &&
      resultado->pw_dir && *resultado->pw_dir) {
    return resultado->pw_dir;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> diretorio_de_dados(std::string_view identificador) {
  // Pelas regras do XDG Base Directory, um valor relativo é inválido e se ignora.
  if (const char* dados = std::getenv("XDG_DATA_HOME"); dados && *dados == '/') {
    return std::filesystem::path(dados) / identificador;
  }
  auto home = pasta_pessoal();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / identificador;
}

std::optional<std::filesystem::path> diretorio_da_sessao(std::string_view identificador) {
  if (const char* sessao = std::getenv("XDG_RUNTIME_DIR"); sessao && *sessao == '/') {
    return std::filesystem::path(sessao) / identificador;
  }
  return std::nullopt;
}

}  // namespace plataforma
