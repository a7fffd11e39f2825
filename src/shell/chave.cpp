#include "shell/chave.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Um arquivo de chave legítimo tem 32 dígitos e talvez espaços; bem mais que isso não é chave
// (e um link para /dev/zero não pode prender o início).
constexpr std::size_t maior_arquivo_de_chave = 64 * 1024;

std::optional<std::string> ler_pequeno(const fs::path& caminho) {
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string conteudo(maior_arquivo_de_chave + 1, '\0');
  std::size_t lidos = 0;
  bool erro = false;
  while (lidos < conteudo.size()) {
    auto n = ::read(fd, conteudo.data() + lidos, conteudo.size() - lidos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) erro = true;
    if (n <= 0) break;
    lidos += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (erro || lidos > maior_arquivo_de_chave) return std::nullopt;
  conteudo.resize(lidos);
  return conteudo;
}

// A chave é segredo: o temporário já nasce 0600 (mkstemp), é escrito e sincronizado inteiro e
// só então toma o lugar do arquivo. Uma queda ou disco cheio nunca deixa chave pela metade.
void gravar(const fs::path& arquivo, const std::string& conteudo) {
  std::string modelo = arquivo.string() + ".XXXXXX";
  int fd = ::mkostemp(modelo.data(), O_CLOEXEC);
  if (fd < 0) return;
  std::size_t escritos = 0;
  while (escritos < conteudo.size()) {
    auto n = ::write(fd, conteudo.data() + escritos, conteudo.size() - escritos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    escritos += static_cast<std::size_t>(n);
  }
  bool ok = escritos == conteudo.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(modelo.c_str(), arquivo.c_str()) != 0) ::unlink(modelo.c_str());
}

}  // namespace

servidor::Instancia chave_da_instalacao(const std::optional<fs::path>& diretorio) {
  auto nova = [] { return servidor::Instancia::de_bytes(servidor::bytes_aleatorios<16>()); };
  if (!diretorio) return nova();
  auto arquivo = *diretorio / arquivo_da_chave;
  if (auto texto = ler_pequeno(arquivo)) {
    // Aceita como está (maiúsculas e espaços em volta inclusive): o arquivo não é reescrito.
    if (auto chave = servidor::Instancia::de_hex(*texto)) return *chave;
  }
  auto chave = nova();
  std::error_code erro;
  fs::create_directories(*diretorio, erro);
  if (!erro) gravar(arquivo, chave.hex());
  return chave;
}

}  // namespace quorvel
