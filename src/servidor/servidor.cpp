#include "servidor/servidor.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "servidor/arquivos.hpp"
#include "servidor/caminho.hpp"
#include "servidor/constantes.hpp"
#include "servidor/limites.hpp"
#include "servidor/threads.hpp"

namespace servidor {

namespace fs = std::filesystem;

std::string origem_local() {
  return "http://" + std::string(host) + ":" + std::to_string(porta);
}

void invariante_quebrada(std::string_view texto) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(texto.size()), texto.data());
  std::abort();
}

namespace {

IoError erro_do_sistema(const std::error_code& erro) {
  auto tipo = IoError::Tipo::Outro;
  if (erro == std::errc::no_such_file_or_directory) tipo = IoError::Tipo::NotFound;
  if (erro == std::errc::address_in_use) tipo = IoError::Tipo::AddrInUse;
  return IoError{tipo, erro.message()};
}

// O tipo vem só do texto da biblioteca (em inglês ou traduzido), não do código do sistema.
IoError erro_de_bind(std::string texto) {
  bool em_uso =
      texto.find("in use") != std::string::npos || texto.find("em uso") != std::string::npos;
  return IoError{em_uso ? IoError::Tipo::AddrInUse : IoError::Tipo::Outro, std::move(texto)};
}

}  // namespace

std::expected<void, IoError> iniciar(fs::path dir, std::shared_ptr<const Ganchos> ganchos,
                                     Instancia chave) {
  std::error_code erro;
  auto raiz = fs::canonical(dir, erro);
  if (erro) return std::unexpected(erro_do_sistema(erro));
  if (!fs::is_regular_file(raiz / "index.html", erro)) {
    return std::unexpected(IoError{IoError::Tipo::NotFound, "export do web sem index.html em " +
                                                                texto_exibivel(raiz.native())});
  }
  auto servidor = http::Servidor::ouvir(host, porta);
  if (!servidor) return std::unexpected(erro_de_bind(std::move(servidor.error())));

  auto raiz_servida = std::make_shared<const fs::path>(std::move(raiz));
  auto login = std::make_shared<LoginAberto>();
  for (int i = 0; i < limites::trabalhadores; ++i) {
    iniciar_thread([servidor = *servidor, raiz_servida, ganchos, login, chave] {
      while (auto pedido = servidor->receber()) {
        atender(std::move(*pedido), *raiz_servida, *ganchos, *login, chave);
      }
    });
  }
  return {};
}

void atender(http::Pedido pedido, const fs::path& raiz, [[maybe_unused]] const Ganchos& ganchos,
             [[maybe_unused]] LoginAberto& login, [[maybe_unused]] const Instancia& chave) {
  auto metodo = pedido.metodo();
  if (metodo == "GET" || metodo == "HEAD") {
    std::string alvo(pedido.alvo());
    return pedido.responder(rota_estatica(raiz, caminho_do_pedido(alvo)));
  }
  // POST em qualquer caminho e qualquer outro método.
  pedido.responder(http::Resposta::vazia(405));
}

}  // namespace servidor
