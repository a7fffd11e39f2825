#include "servidor/chave.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "plataforma/arquivo_pequeno.hpp"

namespace servidor {

namespace fs = std::filesystem;

namespace {

// Um arquivo de chave legítimo tem 32 dígitos e talvez espaços; bem mais que isso não é chave.
constexpr std::size_t maior_arquivo_de_chave = 64 * 1024;

// A chave do arquivo, se ele é um arquivo comum com uma chave válida. Um link simbólico no lugar
// dele nunca é seguido: é chave estragada.
std::optional<Instancia> ler_chave(const fs::path& arquivo) {
  auto conteudo = plataforma::ler_arquivo_pequeno(arquivo, maior_arquivo_de_chave,
                                                  plataforma::Links::NaoSeguir);
  return conteudo ? Instancia::de_hex(*conteudo) : std::nullopt;
}

bool escrever_tudo(int fd, const std::string& conteudo) {
  std::size_t escritos = 0;
  while (escritos < conteudo.size()) {
    auto n = ::write(fd, conteudo.data() + escritos, conteudo.size() - escritos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    escritos += static_cast<std::size_t>(n);
  }
  return true;
}

// Põe a chave no lugar do nome, inteira ou nada: um temporário 0600 (mkostemp) escrito e
// sincronizado, e o rename, que troca o próprio nome (um link no lugar é substituído, e o
// arquivo para onde ele apontava fica intocado).
bool publicar(const fs::path& arquivo, const Instancia& chave) {
  std::string temporario = arquivo.string() + ".XXXXXX";
  int fd = ::mkostemp(temporario.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = escrever_tudo(fd, chave.hex()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporario.c_str(), arquivo.c_str()) == 0;
  if (!ok) ::unlink(temporario.c_str());
  return ok;
}

// A chave guardada em `diretorio`, ou uma nova publicada ali; vazio quando o diretório não
// aceita a chave (nem a tem). Uma chave válida nunca é trocada: só um arquivo estragado é
// substituído, e só com a trava da pasta na mão, depois de lido de novo sob ela. Então quem lê
// uma chave válida, com trava ou sem, lê a mesma que todos os outros inícios.
std::optional<Instancia> chave_em(const fs::path& diretorio) {
  auto arquivo = diretorio / arquivo_da_chave;
  // Aceita como está (maiúsculas e espaços em volta inclusive): o arquivo não é reescrito.
  if (auto chave = ler_chave(arquivo)) return chave;
  std::error_code erro;
  fs::create_directories(diretorio, erro);
  if (erro) return std::nullopt;
  // A trava é a da própria pasta (flock num diretório): nenhum arquivo a mais ao lado da chave.
  // Sem trava (sistema de arquivos que não a tem), segue assim mesmo.
  int pasta = ::open(diretorio.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pasta < 0) return std::nullopt;
  while (::flock(pasta, LOCK_EX) != 0 && errno == EINTR) {
  }
  auto chave = ler_chave(arquivo);
  if (!chave) {
    auto minha = Instancia::de_bytes(bytes_aleatorios<16>());
    if (publicar(arquivo, minha)) chave = minha;
  }
  ::close(pasta);
  return chave;
}

}  // namespace

Instancia chave_da_instalacao(const std::optional<fs::path>& diretorio,
                              const std::optional<fs::path>& reserva) {
  for (const auto* onde : {&diretorio, &reserva}) {
    if (*onde) {
      if (auto chave = chave_em(**onde)) return *chave;
    }
  }
  // Sem onde guardar: a chave vale só para este processo.
  return Instancia::de_bytes(bytes_aleatorios<16>());
}

}  // namespace servidor
