#include "cliente.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <thread>

#include "servidor/constantes.hpp"

namespace teste {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

int conectar() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_port = htons(servidor::porta);
  ::inet_pton(AF_INET, "127.0.0.1", &endereco.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<std::string> RespostaLida::campo(std::string_view nome) const {
  for (const auto& [chave, valor] : campos) {
    if (beast::iequals(chave, nome)) return valor;
  }
  return std::nullopt;
}

std::vector<std::string> RespostaLida::nomes() const {
  std::vector<std::string> saida;
  for (const auto& campo : campos) saida.push_back(campo.first);
  return saida;
}

Cliente::Cliente(std::chrono::milliseconds prazo) : fd_(conectar()) {
  if (fd_ < 0) throw std::runtime_error("conexão recusada em 127.0.0.1:47563");
  timeval tempo{};
  tempo.tv_sec = prazo.count() / 1000;
  tempo.tv_usec = (prazo.count() % 1000) * 1000;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tempo, sizeof tempo);
}

Cliente::~Cliente() {
  if (fd_ >= 0) ::close(fd_);
}

void Cliente::enviar(std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool Cliente::receber_mais() {
  if (fim_) return false;
  char bloco[65536];
  auto n = ::recv(fd_, bloco, sizeof bloco, 0);
  if (n <= 0) {
    fim_ = true;
    // Prazo vencido não é fechamento.
    fechou_ = n == 0 || errno == ECONNRESET;
    return false;
  }
  pendente_.append(bloco, static_cast<std::size_t>(n));
  return true;
}

std::optional<RespostaLida> Cliente::ler_resposta(bool head) {
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  parser.eager(true);
  parser.skip(head);
  while (!parser.is_done()) {
    beast::error_code erro;
    std::size_t usados = 0;
    if (!pendente_.empty()) {
      usados = parser.put(boost::asio::buffer(pendente_), erro);
      pendente_.erase(0, usados);
    }
    if (parser.is_done()) break;
    if (erro && erro != bhttp::error::need_more) return std::nullopt;
    if (!receber_mais()) {
      // Fechou sem mandar nada desta resposta: não há resposta.
      if (!parser.got_some()) return std::nullopt;
      // Corpo sem tamanho termina no fechamento.
      parser.put_eof(erro);
      if (erro || !parser.is_done()) return std::nullopt;
    }
  }
  auto& mensagem = parser.get();
  RespostaLida lida;
  lida.status = mensagem.result_int();
  lida.versao = mensagem.version();
  lida.razao = std::string(mensagem.reason());
  for (const auto& campo : mensagem) {
    lida.campos.emplace_back(std::string(campo.name_string()), std::string(campo.value()));
  }
  lida.corpo = std::move(mensagem.body());
  return lida;
}

void Cliente::fechar_escrita() {
  ::shutdown(fd_, SHUT_WR);
}

std::string Cliente::ler_ate_fechar() {
  while (receber_mais()) {
  }
  return std::exchange(pendente_, {});
}

bool Cliente::fechada() {
  if (!pendente_.empty()) return false;
  receber_mais();
  return pendente_.empty() && fechou_;
}

std::chrono::milliseconds Cliente::enviar_sem_fim(char byte, std::chrono::milliseconds prazo) {
  const std::string bloco(65536, byte);
  timeval tempo{0, 100'000};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tempo, sizeof tempo);
  auto inicio = std::chrono::steady_clock::now();
  auto passou = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 inicio);
  };
  while (passou() < prazo) {
    // Só um erro de verdade (RST, EPIPE) é o fechamento; o buffer cheio espera e tenta de novo.
    if (::send(fd_, bloco.data(), bloco.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN &&
        errno != EWOULDBLOCK && errno != EINTR) {
      break;
    }
  }
  return passou();
}

RespostaLida pedir(std::string_view metodo, std::string_view alvo, std::string_view cabecalhos) {
  Cliente cliente;
  std::string pedido = std::string(metodo) + " " + std::string(alvo) +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(cabecalhos) + "\r\n";
  cliente.enviar(pedido);
  auto resposta = cliente.ler_resposta(metodo == "HEAD");
  if (!resposta) throw std::runtime_error("sem resposta para " + pedido);
  return *resposta;
}

bool esperar_porta(std::chrono::milliseconds prazo) {
  auto limite = std::chrono::steady_clock::now() + prazo;
  while (std::chrono::steady_clock::now() < limite) {
    int fd = conectar();
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace teste
