// A camada HTTP sozinha, com tratadores de teste no lugar de servidor::atender.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "cliente.hpp"
#include "servidor/constantes.hpp"
#include "servidor/http.hpp"
#include "servidor/limites.hpp"

namespace http = servidor::http;
using teste::Cliente;

namespace {

using Tratador = std::function<void(http::Pedido)>;

std::mutex mutex_do_tratador;
Tratador tratador_atual;

// Rotas de teste que leem corpo: "/ler..." até 100 bytes, "/oito..." até 8; as outras, nenhum.
std::size_t limite_de_teste(std::string_view, std::string_view alvo) {
  if (alvo.starts_with("/ler")) return 100;
  if (alvo.starts_with("/oito")) return 8;
  return 0;
}

// Um servidor por processo, com os mesmos quatro trabalhadores do app chamando o tratador da vez.
void usar(Tratador tratador) {
  {
    std::lock_guard trava(mutex_do_tratador);
    tratador_atual = std::move(tratador);
  }
  static bool pronto = [] {
    auto camada = http::ouvir(
        servidor::host, servidor::porta,
        [](http::Pedido pedido) {
          Tratador tratador;
          {
            std::lock_guard trava(mutex_do_tratador);
            tratador = tratador_atual;
          }
          tratador(std::move(pedido));
        },
        limite_de_teste);
    if (!camada) {
      ADD_FAILURE() << camada.error().message();
      return false;
    }
    return teste::esperar_porta();
  }();
  ASSERT_TRUE(pronto);
}

http::Resposta texto(unsigned status, std::string corpo) {
  http::Resposta resposta = http::Resposta::vazia(status);
  resposta.corpo = std::move(corpo);
  return resposta;
}

// Um arquivo na pasta temporária com esse conteúdo.
std::filesystem::path arquivo_temporario(std::string_view nome, const std::string& conteudo) {
  auto caminho = std::filesystem::temp_directory_path() / nome;
  std::ofstream(caminho, std::ios::binary) << conteudo;
  return caminho;
}

// 200 com o arquivo aberto de novo a cada resposta, como os do export.
http::Resposta arquivo(const std::filesystem::path& caminho, std::uint64_t tamanho) {
  http::Resposta resposta = http::Resposta::vazia(200);
  resposta.corpo = http::CorpoDeArquivo{
      std::make_shared<const http::Descritor>(::open(caminho.c_str(), O_RDONLY | O_CLOEXEC)),
      tamanho};
  return resposta;
}

// Os núcleos em que o processo pode rodar.
std::vector<int> nucleos_disponiveis() {
  std::vector<int> disponiveis;
  cpu_set_t nucleos;
  if (::sched_getaffinity(0, sizeof nucleos, &nucleos) == 0) {
    for (int n = 0; n < CPU_SETSIZE; ++n) {
      if (CPU_ISSET(n, &nucleos)) disponiveis.push_back(n);
    }
  }
  return disponiveis;
}

// Prende a thread que chama a um núcleo só.
void prender_a(int nucleo) {
  cpu_set_t um;
  CPU_ZERO(&um);
  CPU_SET(nucleo, &um);
  ::sched_setaffinity(0, sizeof um, &um);
}

// Tratador que responde o próprio alvo e anota a thread que atendeu cada fase (o alvo até o
// primeiro '-'): os testes de laço comparam as threads de uma fase com as de outra.
std::mutex mutex_das_fases;
std::map<std::string, std::set<std::thread::id>> threads_das_fases;

void usar_anotando_fases() {
  {
    std::lock_guard trava(mutex_das_fases);
    threads_das_fases.clear();
  }
  usar([](http::Pedido pedido) {
    {
      std::lock_guard trava(mutex_das_fases);
      auto alvo = std::string(pedido.alvo());
      threads_das_fases[alvo.substr(0, alvo.find('-'))].insert(std::this_thread::get_id());
    }
    pedido.responder(texto(200, std::string(pedido.alvo())));
  });
}

std::set<std::thread::id> threads_de(const std::string& fase) {
  std::lock_guard trava(mutex_das_fases);
  return threads_das_fases[fase];
}

// Pede o alvo e confere que a resposta é ele mesmo.
void pedir_eco(Cliente& cliente, const std::string& alvo) {
  cliente.enviar("GET " + alvo + " HTTP/1.1\r\nHost: x\r\n\r\n");
  auto resposta = cliente.ler_resposta();
  EXPECT_TRUE(resposta && resposta->corpo == alvo) << alvo;
}

// Espera uma condição com prazo, sem sleep fixo.
template <class Condicao>
bool ate(Condicao condicao, std::chrono::milliseconds prazo = std::chrono::seconds(5)) {
  auto limite = std::chrono::steady_clock::now() + prazo;
  while (!condicao()) {
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(Camada, PedidoExpoeMetodoAlvoVersaoECabecalhos) {
  usar([](http::Pedido pedido) {
    std::string eco = std::string(pedido.metodo()) + "|" + std::string(pedido.alvo()) + "|" +
                      std::to_string(pedido.versao()) + "|" +
                      std::string(pedido.cabecalho("x-teste").value_or("-")) + "|" +
                      std::string(pedido.cabecalho("ausente").value_or("-"));
    pedido.responder(texto(200, eco));
  });
  Cliente cliente;
  cliente.enviar("GET /a%20b?c=d HTTP/1.0\r\nX-Teste: um\r\nx-teste: dois\r\n\r\n");
  EXPECT_EQ(cliente.ler_resposta()->corpo, "GET|/a%20b?c=d|10|um|-");
}

TEST(Camada, ContinueSaiSoQuandoARotaLeOCorpoENuncaParaHttp10) {
  usar([](http::Pedido pedido) {
    if (pedido.alvo() == "/ler") {
      auto corpo = pedido.ler_corpo();
      pedido.responder(texto(200, corpo.value_or("erro")));
    } else {
      pedido.responder(http::Resposta::vazia(403));
    }
  });
  const std::string cabeca =
      " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n";
  {
    Cliente cliente;
    cliente.enviar("POST /ler" + cabeca);
    auto interina = cliente.ler_resposta();
    ASSERT_TRUE(interina);
    EXPECT_EQ(interina->status, 100u);
    cliente.enviar("abcde");
    auto final = cliente.ler_resposta();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->status, 200u);
    EXPECT_EQ(final->corpo, "abcde");
    // O corpo foi consumido: a conexão segue útil.
    cliente.enviar("GET /ler HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(cliente.ler_resposta()->status, 200u);
  }
  {
    // Rota que não lê corpo: nada de 100, resposta final direto, e a conexão fecha.
    Cliente cliente;
    cliente.enviar("POST /recusa" + cabeca);
    auto final = cliente.ler_resposta();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->status, 403u);
    EXPECT_TRUE(cliente.fechada());
  }
  {
    // HTTP/1.0 não conhece o 100: o corpo vem junto e a resposta é a final.
    Cliente cliente;
    cliente.enviar("POST /ler HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok");
    auto final = cliente.ler_resposta();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->status, 200u);
    EXPECT_EQ(final->corpo, "ok");
  }
}

TEST(Camada, CorpoLidoAteOMaximoEORestoNao) {
  usar([](http::Pedido pedido) {
    pedido.responder(texto(200, pedido.ler_corpo().value_or("erro")));
  });
  // Chunked e Content-Length; o que passa do máximo não é lido e a conexão fecha depois.
  const std::pair<std::string, std::string> casos[] = {
      {"Content-Length: 5\r\n\r\nabcde", "abcde"},
      {"Content-Length: 12\r\n\r\n0123456789ab", "01234567"},
      {"Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde"},
      {"Transfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n6\r\nghijkl\r\n0\r\n\r\n", "abcdefgh"},
  };
  for (const auto& [resto, esperado] : casos) {
    Cliente cliente;
    cliente.enviar("POST /oito HTTP/1.1\r\nHost: x\r\n" + resto);
    auto resposta = cliente.ler_resposta();
    ASSERT_TRUE(resposta) << resto;
    EXPECT_EQ(resposta->corpo, esperado) << resto;
  }
  Cliente maior;
  maior.enviar("POST /oito HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
               std::string(100, 'x'));
  EXPECT_EQ(maior.ler_resposta()->corpo, std::string(8, 'x'));
  EXPECT_TRUE(maior.fechada());
}

TEST(Camada, CorpoPingadoNaoPassaDoPrazoDoCorpoInteiro) {
  static std::atomic<int> atendidos = 0;
  usar([](http::Pedido pedido) {
    ++atendidos;
    pedido.responder(texto(200, pedido.ler_corpo().value_or("ilegível")));
  });
  // Um byte por segundo de um corpo de 100: sem prazo total, a leitura levaria 100 s; com ele,
  // em limites::prazo_de_corpo a rota recebe o corpo como ilegível, responde, e a conexão fecha.
  Cliente cliente(std::chrono::seconds(40));
  cliente.enviar("POST /ler HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n");
  std::atomic<bool> parar = false;
  std::thread pingador([&] {
    for (int i = 0; i < 100 && !parar; ++i) {
      cliente.enviar("x");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  auto resposta = cliente.ler_resposta();
  parar = true;
  pingador.join();
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->corpo, "ilegível");
  EXPECT_EQ(resposta->campo("Connection"), "close");
  EXPECT_EQ(atendidos, 1);
}

TEST(Camada, CorpoMalformadoOuCortadoChegaIlegivelARotaQueResponde) {
  usar([](http::Pedido pedido) {
    pedido.responder(texto(200, pedido.ler_corpo().value_or("ilegível")));
  });
  const std::string cabeca = "POST /ler HTTP/1.1\r\nHost: x\r\n";
  // Quem decide a resposta é a rota (a do login olha a origem antes do corpo); a conexão fecha.
  for (const std::string corpo :
       {"Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
        "Transfer-Encoding: chunked\r\n\r\n3\r\nabcXY\r\n", "Content-Length: 50\r\n\r\nmetade"}) {
    Cliente cliente;
    cliente.enviar(cabeca + corpo);
    // O cliente fecha a escrita e ainda espera a resposta.
    cliente.fechar_escrita();
    auto resposta = cliente.ler_resposta();
    ASSERT_TRUE(resposta) << corpo;
    EXPECT_EQ(resposta->corpo, "ilegível") << corpo;
    EXPECT_EQ(resposta->campo("Connection"), "close") << corpo;
    EXPECT_TRUE(cliente.fechada()) << corpo;
  }
}

TEST(Camada, CorposPrometidosENuncaEnviadosNaoPrendemTrabalhadores) {
  usar([](http::Pedido pedido) {
    pedido.responder(texto(200, pedido.ler_corpo().value_or("sem corpo")));
  });
  // Mais corpos prometidos que trabalhadores: quem espera o corpo é a E/S, não um tratador.
  std::vector<Cliente> mudos(8);
  for (auto& cliente : mudos) {
    cliente.enviar("POST /ler HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n");
  }
  Cliente normal;  // desiste em 5 s, bem antes do prazo do corpo (15 s)
  normal.enviar("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto resposta = normal.ler_resposta();
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->status, 200u);
}

// Quantas vezes a rota "/grande" começou a responder.
std::atomic<int> grandes_servidos{0};

// Arquivos de 8 MiB em "/grande" (abertos de novo a cada resposta, como os do export); "/ler" lê
// o corpo; o resto responde "ok".
void usar_grande_e_ler() {
  static const auto grande =
      arquivo_temporario("quorvel-teste-grande.bin", std::string(8 << 20, 'g'));
  usar([](http::Pedido pedido) {
    if (pedido.alvo() == "/grande") {
      ++grandes_servidos;
      return pedido.responder(arquivo(grande, std::uint64_t{8} << 20));
    }
    auto ler = pedido.alvo() == "/ler";
    pedido.responder(texto(200, ler ? pedido.ler_corpo().value_or("ilegível") : "ok"));
  });
}

// As duas pontas de mais que `conexoes` conexões estão neste processo.
bool descritores_para(std::size_t conexoes) {
  rlimit limite{};
  ::getrlimit(RLIMIT_NOFILE, &limite);
  limite.rlim_cur = limite.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limite);
  return limite.rlim_cur >= conexoes + servidor::limites::conexoes + 64;
}

TEST(Camada, NoTetoCedeAVagaQuemEstaParadoHaMaisTempoAlemDoLimiar) {
  usar_grande_e_ler();
  if (!descritores_para(servidor::limites::conexoes + 8)) GTEST_SKIP() << "poucos descritores";
  // Vagas todas ocupadas, e nenhuma sem pedido: corpos que começaram e pararam, e, um pouco
  // depois, leitores que pediram 8 MiB e não leem. Cada uma só segue depois de o servidor tê-la
  // aceitado (o 100 Continue, a rota chamada): ele aceita em mais de uma thread, e sob os
  // sanitizers atrasa; sem isso a nova podia ser contada antes das últimas ocupadas.
  const std::string cabeca =
      "POST /ler HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 50\r\n\r\n";
  auto comecar_corpo = [](Cliente& cliente) {
    auto interina = cliente.ler_resposta();
    ASSERT_TRUE(interina && interina->status == 100u);
    cliente.enviar("abc");
  };
  std::vector<Cliente> ocupadas;
  // A primeira fica claramente a mais antiga; as outras vão em rajada.
  ocupadas.emplace_back().enviar(cabeca);
  comecar_corpo(ocupadas[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (ocupadas.size() + 8 < servidor::limites::conexoes) ocupadas.emplace_back().enviar(cabeca);
  for (std::size_t i = 1; i < ocupadas.size(); ++i) comecar_corpo(ocupadas[i]);
  grandes_servidos = 0;
  for (int i = 0; i < 8; ++i) {
    ocupadas.emplace_back().enviar("GET /grande HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  ASSERT_TRUE(ate([] { return grandes_servidos == 8; }, std::chrono::seconds(10)));
  // Antes do limiar ninguém está parado o bastante: quem sai é a nova.
  {
    Cliente nova;
    nova.enviar("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_FALSE(nova.ler_resposta());
  }
  // Passado o limiar, um cliente normal é atendido (bem antes dos prazos de corpo, 15 s, e de
  // escrita, 30 s), e quem cede a vaga é quem está parado há mais tempo. (A folga cobre o
  // servidor atrasado em relação ao cliente sob os sanitizers.)
  std::this_thread::sleep_for(servidor::limites::parada_para_ceder_a_vaga +
                              std::chrono::seconds(1));
  Cliente nova;
  nova.enviar("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto resposta = nova.ler_resposta();
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->corpo, "ok");
  // Quem cedeu foi a de corpo parado mais antiga, fechada sem resposta.
  EXPECT_TRUE(ocupadas[0].fechada());
}

// Uma enxurrada de conexões que nunca mandam pedido não corta um download em andamento: elas
// cedem a vaga umas às outras, a mais velha primeiro.
TEST(Camada, NoTetoConexoesSemPedidoCedemAVagaEODownloadTermina) {
  // Maior que o que cabe nos buffers do loopback: o download fica no meio enquanto não lê.
  static const std::string& enorme = *new std::string(std::size_t{64} << 20, 'g');
  usar([](http::Pedido pedido) {
    pedido.responder(texto(200, pedido.alvo() == "/enorme" ? enorme : "ok"));
  });
  const std::size_t enxurrada = 2 * servidor::limites::conexoes + 100;
  if (!descritores_para(enxurrada + 1)) GTEST_SKIP() << "poucos descritores";
  Cliente download(std::chrono::seconds(20));
  download.enviar("GET /enorme HTTP/1.1\r\nHost: x\r\n\r\n");
  // O download espera o leitor (os buffers do socket encheram) enquanto a enxurrada chega.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<Cliente> mudas;
  for (std::size_t i = 0; i < enxurrada; ++i) mudas.emplace_back();
  auto baixado = download.ler_resposta();
  ASSERT_TRUE(baixado);
  EXPECT_EQ(baixado->corpo.size(), enorme.size());
  // E a vaga continua viva para quem pede de verdade.
  Cliente normal;
  normal.enviar("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto resposta = normal.ler_resposta();
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->corpo, "ok");
}

TEST(Camada, PedidoLargadoSemRespostaRecebe500) {
  usar([](http::Pedido) {});
  Cliente cliente;
  cliente.enviar("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto resposta = cliente.ler_resposta();
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->status, 500u);
  EXPECT_EQ(resposta->corpo, "");
}

TEST(Camada, QuatroTrabalhadoresOcupadosEOQuintoEspera) {
  static std::mutex mutex;
  static std::condition_variable sinal;
  static int liberados = 0;
  static std::atomic<int> iniciados = 0;
  usar([](http::Pedido pedido) {
    ++iniciados;
    std::unique_lock trava(mutex);
    sinal.wait(trava, [] { return liberados > 0; });
    --liberados;
    trava.unlock();
    pedido.responder(texto(200, "ok"));
  });
  // Os clientes se conectam de núcleos alternados (havendo mais de um): os pedidos caem em laços
  // diferentes, e a vaga que se solta num serve ao que espera no outro.
  std::vector<Cliente> clientes;
  auto disponiveis = nucleos_disponiveis();
  for (std::size_t i = 0; i < 5; ++i) {
    std::thread([&] {
      if (!disponiveis.empty()) prender_a(disponiveis[i % disponiveis.size()]);
      clientes.emplace_back();
    }).join();
  }
  for (auto& cliente : clientes) cliente.enviar("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(ate([] { return iniciados == 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(iniciados, 4);  // o quinto está na fila, não num quinto trabalhador
  auto liberar = [](int n) {
    std::lock_guard trava(mutex);
    liberados += n;
    sinal.notify_all();
  };
  liberar(1);
  ASSERT_TRUE(ate([] { return iniciados == 5; }));
  liberar(4);
  for (auto& cliente : clientes) EXPECT_EQ(cliente.ler_resposta()->corpo, "ok");
}

// Duas threads de um cliente que conectaram do mesmo núcleo e depois se espalharam: a conexão
// da que mudou de núcleo passa para o laço do núcleo novo, sem perder pedido nenhum, nem os que já
// estavam no buffer na hora da mudança. Sozinha, a thread que muda de núcleo não leva a conexão.
TEST(Camada, ConexaoSegueONucleoDoClienteQuandoOLacoEDividido) {
  auto disponiveis = nucleos_disponiveis();
  if (disponiveis.size() < 2) GTEST_SKIP() << "um núcleo só";
  usar_anotando_fases();
  std::atomic<bool> vizinho_ativo = false;
  std::atomic<bool> fim = false;
  // O vizinho: outra conexão, de uma thread que fica no primeiro núcleo.
  std::thread vizinho([&] {
    prender_a(disponiveis[0]);
    Cliente cliente;
    while (!fim) {
      if (vizinho_ativo) {
        cliente.enviar("GET /vizinho HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(cliente.ler_resposta());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::thread([&] {
    prender_a(disponiveis[0]);
    Cliente cliente;
    auto pedir = [&cliente](const std::string& alvo) { pedir_eco(cliente, alvo); };
    // Pedidos espaçados por mais que o intervalo das conferências do núcleo.
    auto fase = [&](const std::string& nome, int pedidos) {
      for (int i = 0; i < pedidos; ++i) {
        pedir(nome + "-" + std::to_string(i));
        std::this_thread::sleep_for(servidor::limites::conferencia_do_laco / 5);
      }
    };
    fase("/antes", 5);
    prender_a(disponiveis[1]);
    fase("/sozinha", 25);
    fase("/sozinha_fim", 5);
    vizinho_ativo = true;
    // Pares de pedidos numa escrita só enquanto a conexão muda: o segundo do par já está lido, ou
    // a caminho, quando ela muda depois do primeiro.
    for (int i = 0; i < 25; ++i) {
      cliente.enviar("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n");
      for (std::string alvo : {"/a", "/b"}) {
        auto resposta = cliente.ler_resposta();
        EXPECT_TRUE(resposta && resposta->corpo == alvo) << alvo;
      }
      std::this_thread::sleep_for(servidor::limites::conferencia_do_laco / 5);
    }
    fase("/depois", 5);
  }).join();
  fim = true;
  vizinho.join();
  auto antes = threads_de("/antes");
  auto sozinha = threads_de("/sozinha_fim");
  auto depois = threads_de("/depois");
  EXPECT_TRUE(std::ranges::any_of(sozinha, [&](auto t) { return antes.contains(t); }))
      << "a conexão de um cliente sozinho mudou de laço";
  for (auto thread : depois) EXPECT_FALSE(antes.contains(thread)) << "atendida no laço antigo";
}

// Um cliente sozinho que mudou de núcleo entre conectar uma conexão e outra: as duas caíram em
// laços diferentes, e a do laço antigo passa para o do núcleo dele, onde está a outra.
TEST(Camada, ConexoesDeUmClienteEmDoisLacosSeJuntam) {
  auto disponiveis = nucleos_disponiveis();
  if (disponiveis.size() < 2) GTEST_SKIP() << "um núcleo só";
  usar_anotando_fases();
  std::thread([&] {
    prender_a(disponiveis[0]);
    Cliente primeira;
    pedir_eco(primeira, "/primeira_antes-0");
    prender_a(disponiveis[1]);
    Cliente segunda;
    // Pedidos espaçados por mais que o intervalo das conferências do núcleo.
    for (int i = 0; i < 30; ++i) {
      std::string fase = i < 25 ? "_meio-" : "_fim-";
      pedir_eco(primeira, "/primeira" + fase + std::to_string(i));
      pedir_eco(segunda, "/segunda" + fase + std::to_string(i));
      std::this_thread::sleep_for(servidor::limites::conferencia_do_laco / 5);
    }
  }).join();
  auto antes = threads_de("/primeira_antes");
  auto segunda = threads_de("/segunda_fim");
  // Sem laços distintos no aceite (o kernel não disse o núcleo), não há o que juntar.
  if (std::ranges::any_of(segunda, [&](auto t) { return antes.contains(t); })) {
    GTEST_SKIP() << "as duas conexões caíram no mesmo laço";
  }
  for (auto thread : threads_de("/primeira_fim")) {
    EXPECT_FALSE(antes.contains(thread)) << "a primeira conexão ficou no laço antigo";
  }
}

// Quem colheu os eventos da rede é quem atende: preso num tratador, a E/S que ele deixou (novas
// conexões, pedidos seguidos numa mantida) tem de passar a outro trabalhador.
TEST(Camada, TratadorPresoNaoSeguraOsPedidosDasOutrasConexoes) {
  static std::mutex mutex;
  static std::condition_variable sinal;
  static bool solto = false;
  static std::atomic<bool> preso = false;
  usar([](http::Pedido pedido) {
    if (pedido.alvo() == "/preso") {
      preso = true;
      std::unique_lock trava(mutex);
      sinal.wait(trava, [] { return solto; });
    }
    pedido.responder(texto(200, "ok"));
  });
  Cliente lento;
  lento.enviar("GET /preso HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(ate([] { return preso.load(); }));
  // Sem ASSERT até soltar o preso: um tratador parado no fim do processo o trava.
  for (int conexao = 0; conexao < 2; ++conexao) {
    Cliente outro;
    for (int pedido = 0; pedido < 2; ++pedido) {
      outro.enviar("GET /livre HTTP/1.1\r\nHost: x\r\n\r\n");
      auto resposta = outro.ler_resposta();
      EXPECT_TRUE(resposta && resposta->corpo == "ok")
          << "conexão " << conexao << ", pedido " << pedido;
    }
  }
  {
    std::lock_guard trava(mutex);
    solto = true;
    sinal.notify_all();
  }
  EXPECT_EQ(lento.ler_resposta()->corpo, "ok");
}

TEST(Camada, LeitoresParadosNaoPrendemTrabalhadores) {
  // Nunca destruído: os trabalhadores ainda podem estar copiando quando o processo termina.
  static const std::string& grande = *new std::string(8 << 20, 'g');
  usar([](http::Pedido pedido) {
    pedido.responder(texto(200, pedido.alvo() == "/grande" ? grande : "ok"));
  });
  // Mais leitores parados que trabalhadores: a escrita pendente fica com a E/S. Se um trabalhador
  // ficasse preso escrevendo, o pedido normal nunca seria atendido; o prazo folgado só cobre a
  // lentidão dos sanitizers ao copiar 64 MiB numa máquina ocupada.
  std::vector<Cliente> parados(8);
  for (auto& cliente : parados) cliente.enviar("GET /grande HTTP/1.1\r\nHost: x\r\n\r\n");
  Cliente normal(std::chrono::seconds(25));
  normal.enviar("GET /pequeno HTTP/1.1\r\nHost: x\r\n\r\n");
  auto resposta = normal.ler_resposta();
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->corpo, "ok");
  // E o leitor lento, quando lê, recebe tudo.
  EXPECT_EQ(parados.front().ler_resposta()->corpo.size(), std::size_t{8} << 20);
}

// Um arquivo sai em vários envios (as outras conexões do laço passam entre eles): os bytes
// chegam na ordem, com as molduras do chunked em volta, e o pedido seguinte na mesma conexão vem
// depois do último.
TEST(Camada, ArquivoDeVariosEnviosChegaInteiroEAConexaoSegue) {
  static const std::string conteudo = [] {
    std::string bytes(3 * servidor::limites::bytes_por_envio + 1234, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    }
    return bytes;
  }();
  static const auto caminho = arquivo_temporario("quorvel-teste-varios-envios.bin", conteudo);
  usar([](http::Pedido pedido) {
    if (pedido.alvo() != "/arquivo") return pedido.responder(texto(200, "ok"));
    pedido.responder(arquivo(caminho, conteudo.size()));
  });
  // Na mesma conexão, um HEAD do mesmo arquivo e um pedido pequeno vêm logo depois.
  Cliente cliente;
  cliente.enviar(
      "GET /arquivo HTTP/1.1\r\nHost: x\r\n\r\nHEAD /arquivo HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /depois HTTP/1.1\r\nHost: x\r\n\r\n");
  auto primeira = cliente.ler_resposta();
  ASSERT_TRUE(primeira);
  EXPECT_EQ(primeira->campo("Transfer-Encoding"), "chunked");
  EXPECT_TRUE(primeira->corpo == conteudo) << primeira->corpo.size() << " bytes";
  auto cabeca = cliente.ler_resposta(true);
  ASSERT_TRUE(cabeca);
  EXPECT_EQ(cabeca->campo("Transfer-Encoding"), "chunked");
  EXPECT_EQ(cabeca->corpo, "");
  auto segunda = cliente.ler_resposta();
  ASSERT_TRUE(segunda);
  EXPECT_EQ(segunda->corpo, "ok");

  Cliente antigo;
  antigo.enviar("GET /arquivo HTTP/1.0\r\n\r\n");
  auto resposta = antigo.ler_resposta();
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->campo("Content-Length"), std::to_string(conteudo.size()));
  EXPECT_TRUE(resposta->corpo == conteudo) << resposta->corpo.size() << " bytes";
}

TEST(Camada, CorpoComLinhaDeChunkOuTrailersSemFimChegaIlegivelEFecha) {
  usar([](http::Pedido pedido) {
    pedido.responder(texto(200, pedido.ler_corpo().value_or("erro")));
  });
  const std::string cabeca = "POST /ler HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Extensões e trailers de tamanho normal passam.
  {
    Cliente cliente;
    cliente.enviar(cabeca + "3;nome=valor\r\nabc\r\n0\r\nX-Fim: sim\r\n\r\n");
    auto resposta = cliente.ler_resposta();
    ASSERT_TRUE(resposta);
    EXPECT_EQ(resposta->corpo, "abc");
  }
  // Sem fim: o buffer da conexão tem teto, e a resposta vem muito antes do prazo do corpo.
  const std::string sem_fim(100 * 1024, 'a');
  for (const auto& corpo : {"1;" + sem_fim, "1\r\na\r\n0\r\nX-Trailer: " + sem_fim}) {
    Cliente cliente;
    cliente.enviar(cabeca + corpo);
    auto resposta = cliente.ler_resposta();
    ASSERT_TRUE(resposta) << corpo.substr(0, 20);
    EXPECT_EQ(resposta->corpo, "erro");
    EXPECT_EQ(resposta->campo("Connection"), "close");
    EXPECT_TRUE(cliente.fechada());
  }
}

TEST(Camada, TransferEncodingQueNaoTerminaEmChunkedRecebe400EFecha) {
  static std::atomic<int> atendidos = 0;
  usar([](http::Pedido pedido) {
    ++atendidos;
    pedido.responder(texto(200, "ok"));
  });
  for (const char* codificacao : {"gzip", "chunked, gzip", "identity"}) {
    Cliente cliente;
    // O "corpo" parece um segundo pedido: ele nunca pode ser lido como tal.
    cliente.enviar(std::string("POST /ler HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") +
                   codificacao + "\r\n\r\nGET /segundo HTTP/1.1\r\nHost: x\r\n\r\n");
    auto resposta = cliente.ler_resposta();
    ASSERT_TRUE(resposta) << codificacao;
    EXPECT_EQ(resposta->status, 400u) << codificacao;
    EXPECT_TRUE(cliente.fechada()) << codificacao;
  }
  EXPECT_EQ(atendidos, 0);
}

TEST(Camada, ConnectionNaRespostaQuandoFechaOuQuandoHttp10Continua) {
  usar([](http::Pedido pedido) { pedido.responder(texto(200, "ok")); });
  {
    Cliente cliente;
    cliente.enviar("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(cliente.ler_resposta()->campo("Connection"), "close");
    EXPECT_TRUE(cliente.fechada());
  }
  {
    Cliente cliente;
    for (int i = 0; i < 2; ++i) {
      cliente.enviar("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
      auto resposta = cliente.ler_resposta();
      ASSERT_TRUE(resposta);
      EXPECT_EQ(resposta->campo("Connection"), "keep-alive");
    }
    cliente.enviar("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(cliente.ler_resposta()->campo("Connection"), "close");
    EXPECT_TRUE(cliente.fechada());
  }
  {
    Cliente cliente;
    cliente.enviar("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(cliente.ler_resposta()->campo("Connection"), std::nullopt);
  }
}

TEST(Camada, SocketsAceitosNascemCloseOnExec) {
  usar([](http::Pedido pedido) { pedido.responder(texto(200, "ok")); });
  Cliente cliente;
  cliente.enviar("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(cliente.ler_resposta());
  // Os sockets do lado do servidor (porta local 47563) deste processo.
  int vistos = 0;
  for (const auto& entrada : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entrada.path().filename().string());
    sockaddr_in local{};
    socklen_t tamanho = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &tamanho) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != servidor::porta) {
      continue;
    }
    ++vistos;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
  }
  EXPECT_GE(vistos, 2);  // o de escuta e o aceito
}

}  // namespace
