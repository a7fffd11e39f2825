#include "plataforma/xdg.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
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

// $variavel, ou a pasta pessoal + `padrao`, + identificador. Pelas regras do XDG Base
// Directory, um valor relativo é inválido e se ignora.
std::optional<std::filesystem::path> diretorio_do_usuario(const char* variavel,
                                                          const std::filesystem::path& padrao,
                                                          std::string_view identificador) {
  if (const char* valor = std::getenv(variavel); valor && *valor == '/') {
    return std::filesystem::path(valor) / identificador;
  }
  auto home = pasta_pessoal();
  if (!home) return std::nullopt;
  return *home / padrao / identificador;
}

}  // namespace

std::optional<std::filesystem::path> diretorio_de_dados(std::string_view identificador) {
  return diretorio_do_usuario("XDG_DATA_HOME", ".local/share", identificador);
}

std::optional<std::filesystem::path> diretorio_de_estado(std::string_view identificador) {
  return diretorio_do_usuario("XDG_STATE_HOME", ".local/state", identificador);
}

void ignorar_diretorios_xdg_invalidos() {
  for (const char* variavel : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                               "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* valor = std::getenv(variavel);
    if (!valor) continue;
    std::error_code erro;
    auto estado = std::filesystem::status(valor, erro);
    bool invalido = *valor != '/' ||
                    (std::filesystem::exists(estado) && !std::filesystem::is_directory(estado));
    if (invalido) ::unsetenv(variavel);
  }
}

namespace {

// Diretório de cache do app: $XDG_CACHE_HOME (ou ~/.cache) + identificador.
std::optional<std::filesystem::path> diretorio_de_cache(std::string_view identificador) {
  return diretorio_do_usuario("XDG_CACHE_HOME", ".cache", identificador);
}

// Cria o diretório (e os de cima) e confere que aceita um arquivo novo. O último fica só para o
// usuário, e os arquivos dele também, mesmo já existindo (uma instalação antiga, outro
// programa): ali moram os cookies de login.
bool diretorio_serve(const std::filesystem::path& diretorio) {
  std::error_code erro;
  std::filesystem::create_directories(diretorio, erro);
  if (erro || !std::filesystem::is_directory(diretorio, erro)) return false;
  std::filesystem::permissions(diretorio, std::filesystem::perms::owner_all, erro);
  for (const auto& entrada : std::filesystem::directory_iterator(diretorio, erro)) {
    std::error_code ignorado;
    if (entrada.is_regular_file(ignorado)) {
      std::filesystem::permissions(
          entrada.path(), std::filesystem::perms::group_all | std::filesystem::perms::others_all,
          std::filesystem::perm_options::remove, ignorado);
    }
  }
  // Existir não basta (somente leitura, dono errado): o teste é criar um arquivo.
  std::string sonda = (diretorio / ".sonda-XXXXXX").string();
  int arquivo = ::mkstemp(sonda.data());
  if (arquivo < 0) return false;
  ::close(arquivo);
  ::unlink(sonda.c_str());
  return true;
}

std::optional<std::filesystem::path> primeiro_que_serve(
    std::initializer_list<std::optional<std::filesystem::path>> candidatos) {
  for (const auto& candidato : candidatos) {
    if (candidato && diretorio_serve(*candidato)) return candidato;
  }
  return std::nullopt;
}

// Copia `antigos` para `novos` (que ainda não existe) por um temporário ao lado: ou a cópia
// inteira aparece, ou nada. Uma falha deixa tudo como estava.
void copiar_dados_antigos(const std::filesystem::path& antigos,
                          const std::filesystem::path& novos) {
  std::error_code erro;
  if (std::filesystem::exists(novos, erro) || !std::filesystem::is_directory(antigos, erro)) {
    return;
  }
  auto temporario = novos;
  temporario += ".copiando";
  std::filesystem::remove_all(temporario, erro);
  std::filesystem::create_directories(novos.parent_path(), erro);
  std::filesystem::copy(
      antigos, temporario,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
      erro);
  if (!erro) std::filesystem::rename(temporario, novos, erro);
  if (erro) std::filesystem::remove_all(temporario, erro);
}

}  // namespace

std::expected<DiretoriosDoMotor, std::string> diretorios_do_motor(
    std::string_view identificador, const std::optional<std::filesystem::path>& dados_antigos) {
  auto sessao = diretorio_da_sessao(identificador);
  auto na_sessao = [&](const char* nome) {
    return sessao ? std::optional(*sessao / nome) : std::nullopt;
  };
  auto base_de_dados = diretorio_de_dados(identificador);
  auto base_de_cache = diretorio_de_cache(identificador);
  if (base_de_dados && dados_antigos) {
    copiar_dados_antigos(*dados_antigos, *base_de_dados / "webkit");
  }
  auto dados =
      primeiro_que_serve({base_de_dados ? std::optional(*base_de_dados / "webkit") : std::nullopt,
                          na_sessao("webkit-dados")});
  auto cache =
      primeiro_que_serve({base_de_cache ? std::optional(*base_de_cache / "webkit") : std::nullopt,
                          na_sessao("webkit-cache")});
  if (dados && cache) return DiretoriosDoMotor{*dados, *cache};
  auto base = dados ? base_de_cache : base_de_dados;
  return std::unexpected(std::string("nenhum diretório gravável para ") +
                         (dados ? "o cache" : "os dados") + " do motor web (" +
                         (base ? base->string() : "sem pasta pessoal") + ", " +
                         (sessao ? sessao->string() : "sem XDG_RUNTIME_DIR") + ")");
}

std::optional<std::filesystem::path> diretorio_da_sessao(std::string_view identificador) {
  if (const char* sessao = std::getenv("XDG_RUNTIME_DIR"); sessao && *sessao == '/') {
    return std::filesystem::path(sessao) / identificador;
  }
  return std::nullopt;
}

}  // namespace plataforma
