#include "servidor/instancia.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

#include "servidor/constantes.hpp"
#include "servidor/endereco_local.hpp"
#include "servidor/siphash.hpp"
#include "servidor/texto.hpp"

namespace servidor {

namespace {

constexpr std::string_view prefixo_do_desafio = "quorvel-instancia:";

bool so_hex(std::string_view texto) {
  for (char c : texto) {
    if (!valor_hex(c)) return false;
  }
  return true;
}

std::uint64_t palavra_hex(std::string_view dezesseis) {
  std::uint64_t valor = 0;
  for (char c : dezesseis) valor = (valor << 4) | *valor_hex(c);
  return valor;
}

std::span<const std::uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

bool ler_urandom(std::uint8_t* destino, std::size_t tamanho) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t lidos = 0;
  while (lidos < tamanho) {
    auto n = ::read(fd, destino + lidos, tamanho - lidos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // erro ou fim de arquivo antes da hora
    lidos += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return lidos == tamanho;
}

// Chave de hash por thread, tirada uma vez do gerador do sistema; a primeira palavra sobe a
// cada hasher feito com ela, para dois hashers seguidos nunca terem a mesma chave.
struct ChaveDaThread {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;

  ChaveDaThread() {
    std::uint64_t palavras[2];
    if (::getrandom(palavras, sizeof palavras, 0) == static_cast<ssize_t>(sizeof palavras)) {
      k0 = palavras[0];
      k1 = palavras[1];
    } else {
      // Sem gerador nenhum: o que a thread tem de único (endereço da pilha, relógio).
      k0 = reinterpret_cast<std::uintptr_t>(&palavras) ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      k1 = static_cast<std::uint64_t>(::getpid()) << 32 ^ k0 * 0x9E3779B97F4A7C15ull;
    }
  }
};

void escrever_le(std::uint64_t valor, std::uint8_t* destino) {
  for (int i = 0; i < 8; ++i) destino[i] = static_cast<std::uint8_t>(valor >> (8 * i));
}

}  // namespace

std::optional<Instancia> Instancia::de_hex(std::string_view texto) {
  if (!utf8_valido(texto)) return std::nullopt;
  texto = aparar(texto);
  if (texto.size() != 32 || !so_hex(texto)) return std::nullopt;
  return Instancia{palavra_hex(texto.substr(0, 16)), palavra_hex(texto.substr(16))};
}

Instancia Instancia::de_bytes(const std::array<std::uint8_t, 16>& bytes) {
  auto palavra = [&](std::size_t inicio) {
    std::uint64_t valor = 0;
    for (std::size_t i = 0; i < 8; ++i) valor |= std::uint64_t{bytes[inicio + i]} << (8 * i);
    return valor;
  };
  return {palavra(0), palavra(8)};
}

std::string Instancia::hex() const {
  std::string saida;
  saida.reserve(32);
  acrescentar_hex(saida, k0, 16);
  acrescentar_hex(saida, k1, 16);
  return saida;
}

std::string Instancia::resposta(std::string_view desafio) const {
  std::string mensagem;
  mensagem.reserve(prefixo_do_desafio.size() + desafio.size());
  mensagem.append(prefixo_do_desafio).append(desafio);
  std::string saida;
  saida.reserve(16);
  acrescentar_hex(saida, siphash_2_4(k0, k1, bytes_de(mensagem)), 16);
  return saida;
}

namespace detalhe {

std::array<std::uint8_t, 16> bytes_pelo_hash() {
  thread_local ChaveDaThread chave;
  std::array<std::uint8_t, 16> saida{};
  for (std::uint64_t i = 0; i < 2; ++i) {
    auto k0 = chave.k0++;
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    // i em 8 bytes e o instante em 16 bytes (nanossegundos desde 1970, 0 se antes), little-endian.
    std::uint8_t mensagem[24] = {};
    escrever_le(i, mensagem);
    escrever_le(nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0, mensagem + 8);
    escrever_le(siphash_1_3(k0, chave.k1, mensagem), saida.data() + 8 * i);
  }
  return saida;
}

}  // namespace detalhe

template <std::size_t N>
std::array<std::uint8_t, N> bytes_aleatorios() {
  static_assert(N == 16, "o plano B só sabe fazer 16 bytes");
  std::array<std::uint8_t, N> saida{};
  if (ler_urandom(saida.data(), N)) return saida;
  return detalhe::bytes_pelo_hash();
}

template std::array<std::uint8_t, 16> bytes_aleatorios<16>();

std::optional<std::string_view> desafio_da_consulta(std::string_view alvo) {
  auto interrogacao = alvo.find('?');
  if (interrogacao == std::string_view::npos) return std::nullopt;
  // A consulta não é cortada no "#": o desafio é tomado como veio, sem decodificação.
  auto consulta = alvo.substr(interrogacao + 1);
  while (true) {
    auto e = consulta.find('&');
    auto pedaco = consulta.substr(0, e);
    if (pedaco.starts_with("desafio=")) {
      auto desafio = pedaco.substr(8);
      if (desafio.size() < 16 || desafio.size() > 128 || !so_hex(desafio)) return std::nullopt;
      return desafio;
    }
    if (e == std::string_view::npos) return std::nullopt;
    consulta.remove_prefix(e + 1);
  }
}

http::Resposta responder_desafio(std::string_view alvo, const Instancia& chave) {
  auto desafio = desafio_da_consulta(alvo);
  if (!desafio) return http::Resposta::vazia(400);
  http::Resposta resposta;
  resposta.campos = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
  resposta.corpo = chave.resposta(*desafio);
  return resposta;
}

namespace {

using Relogio = std::chrono::steady_clock;

// Espera o socket ficar pronto para `eventos` até `limite`; falso quando o prazo vence antes.
bool esperar_pronto(int fd, short eventos, Relogio::time_point limite) {
  for (;;) {
    auto resta = std::chrono::ceil<std::chrono::milliseconds>(limite - Relogio::now()).count();
    if (resta <= 0) return false;
    pollfd espera{fd, eventos, 0};
    int n = ::poll(&espera, 1, static_cast<int>(std::min<long long>(resta, 60'000)));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) continue;  // a volta seguinte confere o prazo
    return n == 1;
  }
}

// Conecta em 127.0.0.1:47563 até `limite`. O socket fica não bloqueante: cada espera depois
// disso também respeita o mesmo limite.
int conectar(Relogio::time_point limite) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  auto endereco = endereco_local();
  bool conectado = ::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0;
  if (!conectado && errno == EINPROGRESS) {
    int erro = 0;
    socklen_t tamanho = sizeof erro;
    conectado = esperar_pronto(fd, POLLOUT, limite) &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &erro, &tamanho) == 0 && erro == 0;
  }
  if (!conectado) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool porta_e_desta_instalacao(const Instancia& chave, std::chrono::milliseconds limite) {
  auto bytes = bytes_aleatorios<16>();
  std::string desafio;
  for (auto byte : bytes) acrescentar_hex(desafio, byte, 2);
  // Um prazo só para a sonda inteira (conectar, mandar, receber): um ouvinte que pinga um byte
  // de cada vez não prende o início do app.
  auto fim = Relogio::now() + limite;
  http::Descritor fd(conectar(fim));
  if (!fd) return false;

  std::string pedido = "GET /__quorvel/instancia?desafio=" + desafio +
                       " HTTP/1.1\r\nHost: " + std::string(host) + ":" + std::to_string(porta) +
                       "\r\nUser-Agent: " + std::string(marcador_do_shell) +
                       "\r\nConnection: close\r\n\r\n";
  for (std::string_view resto = pedido; !resto.empty();) {
    auto n = ::send(fd.get(), resto.data(), resto.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        esperar_pronto(fd.get(), POLLOUT, fim)) {
      continue;
    }
    if (n <= 0) return false;
    resto.remove_prefix(static_cast<std::size_t>(n));
  }

  // Até o outro lado fechar, 4096 bytes, uma leitura falhar ou o prazo vencer.
  std::string recebido(4096, '\0');
  std::size_t lidos = 0;
  while (lidos < recebido.size()) {
    auto n = ::recv(fd.get(), recebido.data() + lidos, recebido.size() - lidos, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        esperar_pronto(fd.get(), POLLIN, fim)) {
      continue;
    }
    if (n <= 0) break;
    lidos += static_cast<std::size_t>(n);
  }
  recebido.resize(lidos);
  if (!utf8_valido(recebido)) recebido.clear();

  auto fim_da_cabeca = recebido.find("\r\n\r\n");
  if (fim_da_cabeca == std::string::npos) return false;
  std::string_view cabeca(recebido.data(), fim_da_cabeca);
  if (!cabeca.starts_with("HTTP/1.1 200")) return false;
  auto corpo = aparar(std::string_view(recebido).substr(fim_da_cabeca + 4));
  return corpo == chave.resposta(desafio);
}

}  // namespace servidor
