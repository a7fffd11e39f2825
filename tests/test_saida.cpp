// O processo sai com o servidor ocupado (pedidos de login e de arquivos em voo, como quando o
// usuário fecha a janela no meio de um carregamento) sem que um trabalhador leia estado já
// destruído. Sob o AddressSanitizer um acesso assim derruba o filho com o relatório.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cliente.hpp"
#include "servidor/login.hpp"
#include "servidor/servidor.hpp"
#include "shell/saida.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int clientes = 8;

// Sobe o servidor num export temporário, põe clientes pedindo sem parar (login e CSS) e, com
// tudo em voo, sai por `sair`. Só roda no filho do teste de morte.
[[noreturn]] void atender_e_sair(void (*sair)(int)) {
  auto raiz = fs::temp_directory_path() / ("quorvel-saida-" + std::to_string(::getpid()));
  fs::create_directories(raiz);
  std::ofstream(raiz / "index.html") << "<!doctype html><title>saída</title>";
  std::ofstream(raiz / "estilo.css") << std::string(20000, 'a');
  auto ganchos = std::make_shared<servidor::Ganchos>();
  ganchos->ao_pedido_de_login = [](const std::string&) {};
  if (!servidor::iniciar(raiz, ganchos, servidor::Instancia{3, 4}) || !teste::esperar_porta()) {
    std::_Exit(90);
  }
  const std::string corpo = "https://auth.quorvel.app/auth/v1/authorize?cliente=saida";
  const std::string login = std::string("POST ") + std::string(servidor::caminho_de_login) +
                            " HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n"
                            "Origin: http://127.0.0.1:47563\r\nUser-Agent: QuorvelDesktop/0.1.0\r\n"
                            "Content-Length: " +
                            std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
  std::atomic<int> respostas = 0;
  std::vector<std::jthread> threads;
  for (int i = 0; i < clientes; ++i) {
    threads.emplace_back([&, i] {
      for (;;) {
        teste::Cliente cliente(std::chrono::milliseconds(500));
        cliente.enviar(i % 2 ? login : "GET /estilo.css HTTP/1.1\r\nHost: x\r\n\r\n");
        if (cliente.ler_resposta()) ++respostas;
      }
    });
  }
  while (respostas < 200) std::this_thread::yield();
  fs::remove_all(raiz);
  sair(0);
  std::_Exit(91);  // `sair` sempre termina o processo
}

TEST(Saida, ComOServidorOcupadoNaoLeEstadoDestruido) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int vez = 0; vez < 5; ++vez) {
    EXPECT_EXIT(atender_e_sair(quorvel::sair_sem_destrutores), ::testing::ExitedWithCode(0), "")
        << "vez " << vez;
  }
}

}  // namespace
