// A sonda contra ouvintes falsos na porta 47563 (sem o servidor do app).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "servidor/constantes.hpp"
#include "servidor/instancia.hpp"

namespace servidor {
namespace {

using namespace std::chrono_literals;

const Instancia chave{0x1111, 0x2222};

// Ouvinte de um só cliente: lê o pedido e devolve o que `responder` fizer com o desafio.
class OuvinteFalso {
 public:
  explicit OuvinteFalso(std::function<std::string(std::string_view desafio)> responder) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int um = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(porta);
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
    ::listen(fd_, 4);
    thread_ = std::thread([this, responder] {
      int cliente = ::accept(fd_, nullptr, nullptr);
      if (cliente < 0) return;
      std::string pedido;
      char bloco[1024];
      while (pedido.find("\r\n\r\n") == std::string::npos) {
        auto n = ::recv(cliente, bloco, sizeof bloco, 0);
        if (n <= 0) break;
        pedido.append(bloco, static_cast<std::size_t>(n));
      }
      pedido_ = pedido;
      auto inicio = pedido.find("desafio=") + 8;
      auto resposta =
          responder(std::string_view(pedido).substr(inicio, pedido.find(' ', inicio) - inicio));
      if (resposta == "pingar") {
        // Um byte de uma resposta de verdade a cada segundo, por vinte segundos.
        for (char c : std::string("HTTP/1.1 200 OK\r\nX: yy")) {
          if (::send(cliente, &c, 1, MSG_NOSIGNAL) != 1) break;
          std::this_thread::sleep_for(1s);
        }
      } else if (resposta == "nunca") {
        // Segura a conexão sem responder até a sonda desistir.
        while (::recv(cliente, bloco, sizeof bloco, 0) > 0) {
        }
      } else {
        ::send(cliente, resposta.data(), resposta.size(), MSG_NOSIGNAL);
      }
      ::close(cliente);
    });
  }
  ~OuvinteFalso() {
    parar();
    ::close(fd_);
  }
  // O pedido recebido, lido só depois que a thread do ouvinte terminou.
  const std::string& pedido() {
    parar();
    return pedido_;
  }

 private:
  void parar() {
    if (!thread_.joinable()) return;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
  }

  int fd_;
  std::thread thread_;
  std::string pedido_;
};

std::string http_200(std::string_view versao, std::string_view corpo) {
  return std::string(versao) + " 200 OK\r\nContent-Length: " + std::to_string(corpo.size()) +
         "\r\n\r\n" + std::string(corpo);
}

TEST(Sonda, OuvintesFalsos) {
  struct Caso {
    const char* nome;
    std::function<std::string(std::string_view)> responder;
    bool esperado;
  };
  const Caso casos[] = {
      {"resposta certa", [](auto d) { return http_200("HTTP/1.1", chave.resposta(d)); }, true},
      {"corpo aparado",
       [](auto d) { return http_200("HTTP/1.1", "  " + chave.resposta(d) + "\r\n"); }, true},
      {"HTTP/1.0", [](auto d) { return http_200("HTTP/1.0", chave.resposta(d)); }, false},
      {"outra chave", [](auto d) { return http_200("HTTP/1.1", Instancia{}.resposta(d)); }, false},
      {"404", [](auto d) { return "HTTP/1.1 404 Not Found\r\n\r\n" + chave.resposta(d); }, false},
      {"sem linha em branco", [](auto d) { return "HTTP/1.1 200 OK\r\n" + chave.resposta(d); },
       false},
      {"não UTF-8", [](auto d) { return http_200("HTTP/1.1", chave.resposta(d) + "\xFF"); }, false},
  };
  for (const auto& caso : casos) {
    OuvinteFalso ouvinte(caso.responder);
    EXPECT_EQ(porta_e_desta_instalacao(chave, 10s), caso.esperado) << caso.nome;
  }
}

TEST(Sonda, PedidoExatoEDesistenciaNoPrazo) {
  {
    OuvinteFalso ouvinte([](auto) { return std::string("nunca"); });
    auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(porta_e_desta_instalacao(chave, 300ms));
    // Sem resposta, a leitura desiste no prazo (com folga larga: não é teste de tempo).
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
    ASSERT_TRUE(ouvinte.pedido().starts_with("GET /__quorvel/instancia?desafio="));
    auto desafio = ouvinte.pedido().substr(33, 32);
    EXPECT_EQ(desafio.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ouvinte.pedido().substr(65),
              " HTTP/1.1\r\nHost: 127.0.0.1:47563\r\nUser-Agent: QuorvelDesktop\r\n"
              "Connection: close\r\n\r\n");
  }
  // Ninguém escutando.
  EXPECT_FALSE(porta_e_desta_instalacao(chave, 300ms));
  {
    // O prazo vale para a sonda inteira, não para cada leitura: quem pinga um byte por segundo
    // não a segura pelos vinte segundos da resposta.
    OuvinteFalso ouvinte([](auto) { return std::string("pingar"); });
    auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(porta_e_desta_instalacao(chave, 1500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
  }
}

}  // namespace
}  // namespace servidor
