#include "servidor/servidor.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "servidor/arquivos.hpp"
#include "servidor/caminho.hpp"
#include "servidor/constantes.hpp"
#include "servidor/endereco_local.hpp"
#include "servidor/limites.hpp"
#include "servidor/texto.hpp"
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

// Só o pedido de login tem corpo a ler; o de qualquer outra rota não é lido (e a conexão fecha
// depois da resposta).
std::size_t limite_do_corpo(std::string_view metodo, std::string_view alvo) {
  return metodo == "POST" && caminho_do_pedido(alvo) == caminho_de_login ? maximo_do_corpo_de_login
                                                                         : 0;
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
  auto raiz_servida = std::make_shared<const fs::path>(std::move(raiz));
  auto login = std::make_shared<LoginAberto>();
  // O cache vigia o export numa thread própria, que só nasce com a porta ligada: nada disso no
  // caminho do início, e uma tentativa que perde a porta não deixa nada rodando.
  auto cache = std::make_shared<CacheDeArquivos>(*raiz_servida);
  auto tratador = [raiz_servida, ganchos, login, chave, cache](http::Pedido pedido) {
    atender(std::move(pedido), *raiz_servida, *ganchos, *login, chave, cache.get());
  };
  auto servidor = http::Servidor::ouvir(host, porta, std::move(tratador), limite_do_corpo);
  if (!servidor) return std::unexpected(erro_de_bind(std::move(servidor.error())));
  cache->vigiar();
  return {};
}

bool porta_livre() {
  int soquete = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (soquete < 0) return false;
  // Como o servidor faz: com SO_REUSEADDR só um ouvinte de verdade impede o bind, não as
  // conexões antigas ainda em TIME_WAIT.
  int sim = 1;
  ::setsockopt(soquete, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
  auto endereco = endereco_local();
  bool livre = ::bind(soquete, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0;
  ::close(soquete);
  return livre;
}

void atender(http::Pedido pedido, const fs::path& raiz, const Ganchos& ganchos, LoginAberto& login,
             const Instancia& chave, CacheDeArquivos* cache) {
  const std::string alvo(pedido.alvo());
  const auto caminho = caminho_do_pedido(alvo);
  const auto metodo = pedido.metodo();
  if (metodo == "GET" || metodo == "HEAD") {
    // HEAD nunca chega ao desafio: cai nos arquivos, como qualquer caminho.
    if (metodo == "GET" && caminho == "/__quorvel/instancia") {
      return pedido.responder(responder_desafio(alvo, chave));
    }
    auto aviso = retorno_do_navegador(alvo, pedido.cabecalho("User-Agent"), metodo == "GET", login,
                                      ganchos, std::chrono::steady_clock::now());
    if (aviso) return pedido.responder(std::move(*aviso));
    return pedido.responder(rota_estatica(raiz, caminho, cache));
  }
  if (metodo == "POST" && caminho == caminho_de_login) {
    // Copiados antes de ler o corpo: os cabeçalhos não mudam, mas a cópia não depende disso.
    auto copia = [](std::optional<std::string_view> valor) {
      return valor ? std::optional<std::string>(*valor) : std::nullopt;
    };
    auto origem = copia(pedido.cabecalho("Origin"));
    auto agente = copia(pedido.cabecalho("User-Agent"));
    auto corpo = pedido.ler_corpo(maximo_do_corpo_de_login);
    auto status =
        pedido_de_login(origem, agente, corpo, login, ganchos, std::chrono::steady_clock::now());
    return pedido.responder(http::Resposta::vazia(status));
  }
  // POST em outro caminho e qualquer outro método.
  pedido.responder(http::Resposta::vazia(405));
}

}  // namespace servidor
