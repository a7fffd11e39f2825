#include "plataforma/arquivo_pequeno.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plataforma {

std::optional<std::string> ler_arquivo_pequeno(const std::filesystem::path& arquivo,
                                               std::size_t maximo, Links links) {
  // O_NONBLOCK: uma FIFO no lugar do arquivo não prende quem lê.
  int opcoes = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (links == Links::NaoSeguir) opcoes |= O_NOFOLLOW;
  int fd = ::open(arquivo.c_str(), opcoes);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  bool lido = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::string conteudo;
  if (lido) {
    // Um byte a mais que o teto: é assim que se sabe que passou dele.
    conteudo.assign(maximo + 1, '\0');
    std::size_t total = 0;
    while (total < conteudo.size()) {
      auto n = ::read(fd, conteudo.data() + total, conteudo.size() - total);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) lido = false;
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    conteudo.resize(total);
  }
  ::close(fd);
  if (!lido || conteudo.size() > maximo) return std::nullopt;
  return conteudo;
}

}  // namespace plataforma
