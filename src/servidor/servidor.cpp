#include "servidor/servidor.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/string.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <variant>

#include "servidor/arquivos.hpp"
#include "servidor/caminho.hpp"
#include "servidor/constantes.hpp"
#include "servidor/endereco_local.hpp"
#include "servidor/limites.hpp"
#include "servidor/texto.hpp"
#include "servidor/threads.hpp"

namespace servidor {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;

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

// O tipo vem do código do sistema: o texto chega traduzido no idioma do usuário.
IoError erro_de_bind(const std::error_code& erro) {
  bool em_uso = erro == std::errc::address_in_use;
  return IoError{em_uso ? IoError::Tipo::AddrInUse : IoError::Tipo::Outro, erro.message()};
}

bool rota_de_login(std::string_view metodo, std::string_view alvo) {
  return metodo == "POST" && caminho_do_pedido(alvo) == caminho_de_login;
}

// Só o pedido de login tem corpo a ler; o de qualquer outra rota não é lido (e a conexão fecha
// depois da resposta).
std::size_t limite_do_corpo(std::string_view metodo, std::string_view alvo) {
  return rota_de_login(metodo, alvo) ? maximo_do_corpo_de_login : 0;
}

// Threads só para o login aceito, cujo gancho espera o navegador padrão aceitar o endereço
// (segundos, num sistema lento): a E/S de todos os outros clientes nunca espera por ele. No
// máximo quatro ganchos de uma vez, como os trabalhadores, e uma fila curta atrás deles: acima
// do teto, a resposta é 503 na hora, e nem uma inundação de logins nem um abridor que não volta
// seguram memória ou conexões além disso. Nascem no primeiro login.
class FilaDeLogin {
 public:
  // Uma vaga na fila, ou falso se está cheia. Cada vaga é devolvida quando a tarefa termina.
  bool reservar() {
    if (ocupadas_.fetch_add(1, std::memory_order_relaxed) < limites::logins_na_fila) return true;
    ocupadas_.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }

  template <class Tarefa>
  void executar(Tarefa tarefa) {
    std::call_once(criado_, [this] {
      try {
        threads_.emplace(limites::trabalhadores);
      } catch (const std::system_error&) {
        invariante_quebrada("failed to spawn thread");
      }
    });
    asio::post(*threads_, [this, tarefa = std::move(tarefa)]() mutable {
      tarefa();
      ocupadas_.fetch_sub(1, std::memory_order_relaxed);
    });
  }

 private:
  std::atomic<std::size_t> ocupadas_{0};
  std::once_flag criado_;
  std::optional<asio::thread_pool> threads_;
};

// O pedido de login: conferido aqui, na E/S (recusas saem na hora, sem passar pela fila); o
// aceito espera a vez na fila e responde 204 depois do gancho.
void pedir_login(http::Pedido pedido, const std::shared_ptr<const Ganchos>& ganchos,
                 const std::shared_ptr<LoginAberto>& login, FilaDeLogin& fila) {
  auto corpo = pedido.ler_corpo();
  auto conferido =
      conferir_login(pedido.cabecalho("Origin"), pedido.cabecalho("User-Agent"), corpo);
  if (auto* recusa = std::get_if<unsigned>(&conferido)) {
    return pedido.responder(http::Resposta::vazia(*recusa));
  }
  if (!fila.reservar()) return pedido.responder(http::Resposta::vazia(503));
  fila.executar([ganchos, login, endereco = std::string(std::get<std::string_view>(conferido)),
                 pedido = std::move(pedido)]() mutable {
    // Quem desistiu enquanto esperava a vez não abre navegador nenhum.
    if (!pedido.cliente_presente()) return;
    abrir_login(endereco, *login, *ganchos, std::chrono::steady_clock::now());
    pedido.responder(http::Resposta::vazia(204));
  });
}

// O Host de um pedido para este servidor: 127.0.0.1 ou localhost, com a nossa porta ou sem
// porta. Qualquer outro nome é de um site que aponta o próprio nome para o loopback (DNS
// rebinding) e não pode ler o export, a resposta ao desafio nem pedir login.
bool host_nosso(std::string_view valor) {
  // (Montado em dois passos: o "+" com literal dá um falso alarme de -Wrestrict no GCC 12 -O3.)
  static const std::string com_porta = [] {
    std::string texto(":");
    texto += std::to_string(porta);
    return texto;
  }();
  for (std::string_view nome : {host, std::string_view("localhost")}) {
    if (valor.size() < nome.size() || !beast::iequals(valor.substr(0, nome.size()), nome)) {
      continue;
    }
    auto resto = valor.substr(nome.size());
    if (resto.empty() || resto == com_porta) return true;
  }
  return false;
}

}  // namespace

// HTTP/1.1 exige um Host só; HTTP/1.0 pode vir sem. Um nome que não é o nosso recebe 403.
std::optional<unsigned> recusa_de_host(const http::Pedido& pedido) {
  auto quantos = pedido.quantos("Host");
  if (quantos > 1 || (quantos == 0 && pedido.versao() != 10)) return 400;
  if (quantos == 1 && !host_nosso(*pedido.cabecalho("Host"))) return 403;
  return std::nullopt;
}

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
  auto fila = std::make_shared<FilaDeLogin>();
  auto conhecidos = std::make_shared<CaminhosConhecidos>();
  auto tratador = [raiz_servida, ganchos, login, chave, fila, conhecidos](http::Pedido pedido) {
    // A rota primeiro: o Host só é conferido aqui para o login; os outros, no atender.
    if (rota_de_login(pedido.metodo(), pedido.alvo()) && !recusa_de_host(pedido)) {
      return pedir_login(std::move(pedido), ganchos, login, *fila);
    }
    atender(std::move(pedido), *raiz_servida, *ganchos, *login, chave, conhecidos.get());
  };
  auto ouvindo = http::ouvir(host, porta, std::move(tratador), limite_do_corpo);
  if (!ouvindo) return std::unexpected(erro_de_bind(ouvindo.error()));
  conhecidos->vigiar(*raiz_servida);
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
             const Instancia& chave, CaminhosConhecidos* conhecidos) {
  if (auto recusa = recusa_de_host(pedido)) {
    return pedido.responder(http::Resposta::vazia(*recusa));
  }
  // Vistas da cabeça do pedido, que vive até a resposta sair.
  const auto alvo = pedido.alvo();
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
    return pedido.responder(rota_estatica(raiz, caminho, conhecidos));
  }
  if (metodo == "POST" && caminho == caminho_de_login) {
    auto status =
        pedido_de_login(pedido.cabecalho("Origin"), pedido.cabecalho("User-Agent"),
                        pedido.ler_corpo(), login, ganchos, std::chrono::steady_clock::now());
    return pedido.responder(http::Resposta::vazia(status));
  }
  // POST em outro caminho e qualquer outro método.
  pedido.responder(http::Resposta::vazia(405));
}

}  // namespace servidor
