#include "plataforma/destino.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plataforma {

namespace {

// Uma pasta com mais cópias do mesmo nome que isso é lixo, não um pedido a atender.
constexpr unsigned tentativas = 10'000;

}  // namespace

std::string nome_numerado(std::string_view nome, unsigned n) {
  auto ponto = nome.find('.');
  auto tronco = nome.substr(0, ponto);
  auto extensao = ponto == std::string_view::npos ? std::string_view{} : nome.substr(ponto);
  // "{} ({}){}": tronco, contador, extensão.
  std::string nome_novo(tronco);
  nome_novo += " (" + std::to_string(n) + ")";
  nome_novo += extensao;
  return nome_novo;
}

std::string nome_de_arquivo_seguro(std::string_view sugerido) {
  if (auto barra = sugerido.find_last_of('/'); barra != std::string_view::npos) {
    sugerido.remove_prefix(barra + 1);
  }
  std::string nome(sugerido);
  std::erase(nome, '\0');
  if (nome.empty() || nome == "." || nome == "..") return "download";
  return nome;
}

std::expected<Reserva, Erro> reservar_destino(const std::filesystem::path& pasta,
                                              std::string_view nome) {
  std::string candidato(nome);
  for (unsigned n = 1; n <= tentativas; ++n) {
    auto caminho = pasta / candidato;
    int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      struct stat estado {};
      int resultado = ::fstat(fd, &estado);
      ::close(fd);
      if (resultado != 0) {
        ::unlink(caminho.c_str());
        return std::unexpected(Erro{std::strerror(errno)});
      }
      return Reserva{std::move(caminho), estado.st_dev, estado.st_ino};
    }
    if (errno != EEXIST) {
      return std::unexpected(Erro{caminho.string() + ": " + std::strerror(errno)});
    }
    candidato = nome_numerado(nome, n);
  }
  return std::unexpected(Erro{"nenhum nome livre para " + std::string(nome)});
}

void desfazer_reserva(const Reserva& reserva) {
  struct stat estado {};
  if (::lstat(reserva.caminho.c_str(), &estado) != 0) return;
  if (estado.st_dev != reserva.dispositivo || estado.st_ino != reserva.inode) return;
  if (!S_ISREG(estado.st_mode) || estado.st_size != 0) return;
  ::unlink(reserva.caminho.c_str());
}

}  // namespace plataforma
