#include "shell/chave.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Um arquivo de chave legítimo tem 32 dígitos e talvez espaços; bem mais que isso não é chave
// (e um link para /dev/zero não pode prender o início).
constexpr std::size_t maior_arquivo_de_chave = 64 * 1024;

// O conteúdo do arquivo e a identidade dele (para só tirar do caminho o arquivo que foi lido).
struct Lido {
  std::string conteudo;
  dev_t dispositivo = 0;
  ino_t inode = 0;
};

std::optional<Lido> ler_pequeno(const fs::path& caminho) {
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  Lido lido;
  struct stat info {};
  bool erro = ::fstat(fd, &info) != 0;
  lido.dispositivo = info.st_dev;
  lido.inode = info.st_ino;
  lido.conteudo.assign(maior_arquivo_de_chave + 1, '\0');
  std::size_t lidos = 0;
  while (!erro && lidos < lido.conteudo.size()) {
    auto n = ::read(fd, lido.conteudo.data() + lidos, lido.conteudo.size() - lidos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) erro = true;
    if (n <= 0) break;
    lidos += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (erro || lidos > maior_arquivo_de_chave) return std::nullopt;
  lido.conteudo.resize(lidos);
  return lido;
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

// A chave é segredo: o temporário já nasce 0600 (mkostemp) e é escrito e sincronizado inteiro
// antes de ser publicado. Devolve o caminho dele, ou vazio se não deu.
std::optional<std::string> temporario_com(const fs::path& arquivo, const std::string& conteudo) {
  std::string modelo = arquivo.string() + ".XXXXXX";
  int fd = ::mkostemp(modelo.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  bool ok = escrever_tudo(fd, conteudo) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(modelo.c_str());
    return std::nullopt;
  }
  return modelo;
}

// Publica o temporário como o arquivo da chave sem nunca substituir um que exista: dois
// inícios ao mesmo tempo não trocam a chave um do outro. Se já existe, o temporário fica para
// outra tentativa.
enum class Publicacao { Publicada, JaExiste, Falhou };

Publicacao publicar(const std::string& temporario, const fs::path& arquivo) {
  if (::link(temporario.c_str(), arquivo.c_str()) == 0) {
    ::unlink(temporario.c_str());
    return Publicacao::Publicada;
  }
  if (errno == EEXIST) return Publicacao::JaExiste;
  // Sistema de arquivos sem links físicos: a troca atômica, que não substitui nada, ainda serve.
  if (::renameat2(AT_FDCWD, temporario.c_str(), AT_FDCWD, arquivo.c_str(), RENAME_NOREPLACE) == 0) {
    return Publicacao::Publicada;
  }
  return errno == EEXIST ? Publicacao::JaExiste : Publicacao::Falhou;
}

// Um arquivo de chave inválido sai do caminho, mas só se ainda for o mesmo que foi lido: uma
// chave válida publicada por outro início nesse meio-tempo fica. Falso se não saiu (um link
// simbólico, por exemplo, não é o arquivo lido).
bool remover_se_for(const fs::path& arquivo, const Lido& lido) {
  struct stat info {};
  return ::lstat(arquivo.c_str(), &info) == 0 && info.st_dev == lido.dispositivo &&
         info.st_ino == lido.inode && ::unlink(arquivo.c_str()) == 0;
}

// Para um nome que existe mas não deu chave nem saiu do caminho (link simbólico para um arquivo
// estragado, arquivo sem leitura), publicar nunca dá certo: a chave vai para dentro do próprio
// arquivo, pelo mesmo nome, e o próximo início a lê de volta. Devolve a chave que ficou no
// arquivo, ou vazio se não deu.
std::optional<servidor::Instancia> escrever_no_lugar(const fs::path& arquivo,
                                                     const servidor::Instancia& minha) {
  // Sem O_TRUNC: só se apaga com a trava na mão. O_NONBLOCK: uma FIFO sem leitor não prende.
  int fd = ::open(arquivo.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<servidor::Instancia> chave;
  struct stat info {};
  // Só um arquivo comum devolve a chave ao próximo início (um link para /dev/zero, não).
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // Dois inícios diante do mesmo arquivo: o segundo, com a trava, acha a chave do primeiro.
    ::flock(fd, LOCK_EX);
    if (auto lido = ler_pequeno(arquivo)) chave = servidor::Instancia::de_hex(lido->conteudo);
    // 0600 só com a chave inteira: quem não conseguia ler continua sem ler a chave pela metade.
    if (!chave && ::ftruncate(fd, 0) == 0 && escrever_tudo(fd, minha.hex()) &&
        ::fchmod(fd, 0600) == 0) {
      chave = minha;
    }
  }
  if (::close(fd) != 0) return std::nullopt;
  return chave;
}

}  // namespace

namespace {

// A chave guardada em `diretorio`, ou uma nova publicada ali; vazio quando o diretório não
// aceita a chave (nem a tem).
std::optional<servidor::Instancia> chave_em(const fs::path& diretorio) {
  auto arquivo = diretorio / arquivo_da_chave;
  std::optional<servidor::Instancia> minha;
  std::optional<std::string> temporario;
  auto descartar_temporario = [&] {
    if (temporario) ::unlink(temporario->c_str());
  };
  // Poucas voltas: cada uma ou acha uma chave válida, ou publica a nossa (ou a escreve no
  // lugar), ou perdeu a corrida para outro início (e a próxima volta lê a dele).
  for (int volta = 0; volta < 4; ++volta) {
    auto lido = ler_pequeno(arquivo);
    // Aceita como está (maiúsculas e espaços em volta inclusive): o arquivo não é reescrito.
    if (auto chave = lido ? servidor::Instancia::de_hex(lido->conteudo) : std::nullopt) {
      descartar_temporario();
      return *chave;
    }
    // O nome existe, não deu chave e não saiu do caminho: se publicar esbarrar nele, a chave vai
    // no lugar.
    std::error_code sem_status;
    bool preso = lido ? !remover_se_for(arquivo, *lido)
                      : fs::exists(fs::symlink_status(arquivo, sem_status));
    if (!minha) minha = servidor::Instancia::de_bytes(servidor::bytes_aleatorios<16>());
    if (!temporario) {
      std::error_code erro;
      fs::create_directories(diretorio, erro);
      if (!erro) temporario = temporario_com(arquivo, minha->hex());
      if (!temporario) return std::nullopt;
    }
    switch (publicar(*temporario, arquivo)) {
      case Publicacao::Publicada:
        return *minha;
      case Publicacao::JaExiste:
        if (!preso) continue;
        if (auto chave = escrever_no_lugar(arquivo, *minha)) {
          descartar_temporario();
          return *chave;
        }
        continue;
      case Publicacao::Falhou:
        descartar_temporario();
        return std::nullopt;
    }
  }
  descartar_temporario();
  return minha;
}

}  // namespace

servidor::Instancia chave_da_instalacao(const std::optional<fs::path>& diretorio,
                                        const std::optional<fs::path>& reserva) {
  for (const auto* onde : {&diretorio, &reserva}) {
    if (*onde) {
      if (auto chave = chave_em(**onde)) return *chave;
    }
  }
  // Sem onde guardar: a chave vale só para este processo.
  return servidor::Instancia::de_bytes(servidor::bytes_aleatorios<16>());
}

}  // namespace quorvel
