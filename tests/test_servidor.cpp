// Servidor de verdade em 127.0.0.1:47563, sobre um export temporário. O servidor não para,
// então cada processo o inicia uma vez só (o CTest roda cada teste em processo próprio).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "cliente.hpp"
#include "servidor/constantes.hpp"
#include "servidor/servidor.hpp"

namespace fs = std::filesystem;
using teste::Cliente;
using teste::pedir;

namespace {

const std::string conteudo_indice = "<!doctype html><title>indice</title>";
const std::string conteudo_app = "console.log('app');";

void escrever(const fs::path& caminho, const std::string& conteudo) {
  fs::create_directories(caminho.parent_path());
  std::ofstream(caminho, std::ios::binary) << conteudo;
}

std::string bytes(std::size_t n) {
  std::string saida(n, '\0');
  for (std::size_t i = 0; i < n; ++i) saida[i] = static_cast<char>('a' + i % 26);
  return saida;
}

fs::path pasta_temporaria() {
  std::string modelo = (fs::temp_directory_path() / "quorvel-teste-XXXXXX").string();
  return fs::canonical(::mkdtemp(modelo.data()));
}

// Export de teste: uma pasta "web" e, ao lado, um segredo que um link tenta expor.
struct Export {
  fs::path base = pasta_temporaria();
  fs::path raiz = base / "web";

  Export() {
    escrever(raiz / "index.html", conteudo_indice);
    escrever(raiz / "assets/app.js", conteudo_app);
    escrever(raiz / "_expo/static/js/web/entry.js", "entry");
    escrever(raiz / "assetsx/app.js", "x");
    escrever(raiz / "pagina.html", "pagina");
    escrever(raiz / "guia/index.html", "guia");
    escrever(raiz / "a/b", "a-b");
    escrever(raiz / "dados.JSON", "{}");
    escrever(raiz / "limite-menos-1.bin", bytes(32767));
    escrever(raiz / "limite.bin", bytes(32768));
    escrever(base / "segredo.txt", "segredo");
    fs::create_symlink(base / "segredo.txt", raiz / "fora.txt");
    fs::create_symlink("assets/app.js", raiz / "atalho");
    fs::create_directory_symlink("assets", raiz / "pasta-link");
    ::mkfifo((raiz / "fifo.js").c_str(), 0644);
  }
  ~Export() {
    std::error_code ignorado;
    fs::remove_all(base, ignorado);
  }
};

const servidor::Instancia chave_do_servidor{1, 2};

// O que os ganchos do servidor de teste receberam. Um endereço com "navegador-lento" prende o
// gancho do login até o teste soltar, como um navegador padrão que demora a responder.
struct Chamadas {
  std::mutex mutex;
  std::condition_variable sinal;
  std::vector<std::string> logins;
  std::vector<std::string> retornos;
  int presos = 0;
  bool soltar = false;
} chamadas;

Export& export_servido() {
  static Export instancia;
  static bool iniciado = [] {
    auto ganchos = std::make_shared<servidor::Ganchos>();
    ganchos->ao_retorno_do_navegador = [](const std::string& consulta) {
      std::lock_guard trava(chamadas.mutex);
      chamadas.retornos.push_back(consulta);
    };
    ganchos->ao_pedido_de_login = [](const std::string& endereco) {
      std::unique_lock trava(chamadas.mutex);
      chamadas.logins.push_back(endereco);
      if (endereco.find("navegador-lento") == std::string::npos) return;
      ++chamadas.presos;
      chamadas.sinal.notify_all();
      chamadas.sinal.wait(trava, [] { return chamadas.soltar; });
      --chamadas.presos;
    };
    auto resultado = servidor::iniciar(instancia.raiz, std::move(ganchos), chave_do_servidor);
    if (!resultado) ADD_FAILURE() << resultado.error().mensagem;
    return teste::esperar_porta();
  }();
  EXPECT_TRUE(iniciado);
  return instancia;
}

class Servidor : public ::testing::Test {
 protected:
  void SetUp() override { raiz_ = export_servido().raiz; }
  fs::path raiz_;
};

TEST(PortaLivre, AteOServidorOuvir) {
  EXPECT_TRUE(servidor::porta_livre());
  export_servido();
  EXPECT_FALSE(servidor::porta_livre());
  // O bind de teste não atrapalha quem ouve.
  EXPECT_FALSE(servidor::porta_livre());
  EXPECT_EQ(teste::pedir("GET", "/index.html").status, 200u);
}

// Threads do processo e descritores abertos.
std::size_t contar(const char* pasta) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(pasta), fs::directory_iterator()));
}

// Descritores do processo abertos em arquivos cujo caminho contém o trecho.
std::size_t abertos_em(std::string_view trecho) {
  std::size_t abertos = 0;
  for (const auto& entrada : fs::directory_iterator("/proc/self/fd")) {
    std::error_code erro;
    abertos += fs::read_symlink(entrada.path(), erro).native().find(trecho) != std::string::npos;
  }
  return abertos;
}

struct CasoEstatico {
  std::string_view alvo;
  unsigned status;
  std::string corpo;
  std::string_view tipo = "";
  std::string_view cache = "";
};

constexpr std::string_view html = "text/html; charset=utf-8";
constexpr std::string_view js = "text/javascript; charset=utf-8";
constexpr std::string_view sem_cache = "no-cache";
constexpr std::string_view imutavel = "public, max-age=31536000, immutable";

TEST_F(Servidor, ArquivosDoExport) {
  const CasoEstatico casos[] = {
      {"/", 200, conteudo_indice, html, sem_cache},
      {"//", 200, conteudo_indice, html, sem_cache},
      {"/./", 200, conteudo_indice, html, sem_cache},
      {"/assets/app.js", 200, conteudo_app, js, imutavel},
      {"/assets/app.js?v=3", 200, conteudo_app, js, imutavel},
      {"/_expo/static/js/web/entry.js", 200, "entry", js, imutavel},
      {"/assetsx/app.js", 200, "x", js, sem_cache},
      {"/pagina", 200, "pagina", html, sem_cache},
      {"/guia", 200, "guia", html, sem_cache},
      {"/guia/", 200, "guia", html, sem_cache},
      {"/a/./b", 200, "a-b", "application/octet-stream", sem_cache},
      {"/a%2Fb", 200, "a-b", "application/octet-stream", sem_cache},
      {"/dados.JSON", 200, "{}", "application/json; charset=utf-8", sem_cache},
      // Link para dentro: tipo e cache do alvo.
      {"/atalho", 200, conteudo_app, js, imutavel},
      {"/pasta-link/app.js", 200, conteudo_app, js, imutavel},
      // Sem arquivo (ou link para fora): o index.html da aplicação de página única.
      {"/missing.png", 200, conteudo_indice, html, sem_cache},
      {"/rota/do/app", 200, conteudo_indice, html, sem_cache},
      {"/fora.txt", 200, conteudo_indice, html, sem_cache},
      {"/fifo.js", 200, conteudo_indice, html, sem_cache},  // não trava num FIFO
      {"/%C3%A9", 200, conteudo_indice, html, sem_cache},
      {"/__quorvel/instancia/", 200, conteudo_indice, html, sem_cache},
      {"/__quorvel/instanci%61", 200, conteudo_indice, html, sem_cache},
      // Caminhos inseguros.
      {"/../secret", 400, ""},
      {"/a/../b", 400, ""},
      {"/%2e%2e/x", 400, ""},
      {"/a%5Cb", 400, ""},
      {"/a%00", 400, ""},
      {"/abc%4", 400, ""},
      {"/%zz", 400, ""},
      {"/%C3", 400, ""},
  };
  for (const auto& caso : casos) {
    auto resposta = pedir("GET", caso.alvo);
    EXPECT_EQ(resposta.status, caso.status) << caso.alvo;
    EXPECT_EQ(resposta.corpo, caso.corpo) << caso.alvo;
    if (caso.status == 200) {
      EXPECT_EQ(resposta.campo("Content-Type"), caso.tipo) << caso.alvo;
      EXPECT_EQ(resposta.campo("Cache-Control"), caso.cache) << caso.alvo;
    } else {
      EXPECT_EQ(resposta.nomes(), (std::vector<std::string>{"Date", "Server", "Content-Length"}))
          << caso.alvo;
    }
  }
}

TEST_F(Servidor, CabecalhosNaOrdemCerta) {
  auto resposta = pedir("GET", "/assets/app.js");
  EXPECT_EQ(resposta.nomes(), (std::vector<std::string>{"Date", "Server", "Content-Type",
                                                        "Cache-Control", "X-Content-Type-Options",
                                                        "Referrer-Policy", "Content-Length"}));
  EXPECT_EQ(resposta.campo("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(resposta.campo("Referrer-Policy"), "strict-origin-when-cross-origin");
  EXPECT_EQ(resposta.razao, "OK");
  EXPECT_TRUE(resposta.campo("Date")->ends_with(" GMT"));
}

TEST_F(Servidor, OutrosMetodosRecebem405Vazio) {
  for (auto [metodo, alvo] : {std::pair{"POST", "/"},
                              {"POST", "/__quorvel/abrir-login/"},
                              {"PUT", "/assets/app.js"},
                              {"DELETE", "/"},
                              {"OPTIONS", "*"},
                              {"PATCH", "/"},
                              {"FROB", "/"}}) {
    auto resposta = pedir(metodo, alvo, "Content-Length: 0\r\n");
    EXPECT_EQ(resposta.status, 405u) << metodo << " " << alvo;
    EXPECT_EQ(resposta.razao, "Method Not Allowed");
    EXPECT_EQ(resposta.corpo, "");
    EXPECT_FALSE(resposta.campo("Allow").has_value());
  }
}

TEST_F(Servidor, HeadTemOsCabecalhosDoGetSemCorpo) {
  for (auto alvo : {"/assets/app.js", "/limite.bin", "/nao/existe"}) {
    auto get = pedir("GET", alvo);
    auto head = pedir("HEAD", alvo);
    EXPECT_EQ(head.status, get.status) << alvo;
    auto sem_data = [](auto campos) {
      std::erase_if(campos, [](const auto& campo) { return campo.first == "Date"; });
      return campos;
    };
    EXPECT_EQ(sem_data(head.campos), sem_data(get.campos)) << alvo;
  }
  // Sem corpo no fio: a resposta seguinte na mesma conexão começa logo depois da cabeça.
  Cliente cliente;
  cliente.enviar(
      "HEAD /limite.bin HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\nGET /pagina HTTP/1.1\r\nHost: "
      "127.0.0.1:47563\r\n\r\n");
  EXPECT_EQ(cliente.ler_resposta(true)->campo("Transfer-Encoding"), "chunked");
  EXPECT_EQ(cliente.ler_resposta()->corpo, "pagina");
}

TEST_F(Servidor, ChunkedAPartirDe32768BytesSoNoHttp11) {
  auto menor = pedir("GET", "/limite-menos-1.bin");
  EXPECT_EQ(menor.campo("Content-Length"), "32767");
  EXPECT_FALSE(menor.campo("Transfer-Encoding"));
  EXPECT_EQ(menor.corpo, bytes(32767));

  auto limite = pedir("GET", "/limite.bin");
  EXPECT_EQ(limite.campo("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(limite.campo("Content-Length"));
  EXPECT_EQ(limite.nomes().back(), "Transfer-Encoding");
  EXPECT_EQ(limite.corpo, bytes(32768));

  Cliente antigo;
  antigo.enviar("GET /limite.bin HTTP/1.0\r\n\r\n");
  auto resposta = antigo.ler_resposta();
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->versao, 10u);
  EXPECT_EQ(resposta->campo("Content-Length"), "32768");
  EXPECT_EQ(resposta->corpo, bytes(32768));
  EXPECT_TRUE(antigo.fechada());  // HTTP/1.0 sem keep-alive
}

TEST_F(Servidor, KeepAliveEPipelining) {
  Cliente cliente;
  // Três pedidos de uma vez: respostas na ordem dos pedidos, conexão aberta.
  cliente.enviar(
      "GET /pagina HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\n"
      "GET /limite.bin HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\n"
      "GET /guia HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\n");
  EXPECT_EQ(cliente.ler_resposta()->corpo, "pagina");
  EXPECT_EQ(cliente.ler_resposta()->corpo, bytes(32768));
  EXPECT_EQ(cliente.ler_resposta()->corpo, "guia");
  cliente.enviar("GET /a/b HTTP/1.1\r\nHost: 127.0.0.1:47563\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(cliente.ler_resposta()->corpo, "a-b");
  EXPECT_TRUE(cliente.fechada());

  const std::pair<std::string_view, bool> casos[] = {
      {"HTTP/1.1\r\nConnection: Keep-Alive, Upgrade", false},
      {"HTTP/1.1\r\nConnection: CLOSE", false},
      {"HTTP/1.0\r\nConnection: keep-alive", true},
      {"HTTP/1.0", false},
  };
  for (auto [linha, aberta] : casos) {
    Cliente outro;
    outro.enviar("GET /pagina " + std::string(linha) + "\r\n\r\n");
    ASSERT_TRUE(outro.ler_resposta()) << linha;
    if (aberta) {
      outro.enviar("GET /guia HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\n");
      EXPECT_EQ(outro.ler_resposta()->corpo, "guia") << linha;
    } else {
      EXPECT_TRUE(outro.fechada()) << linha;
    }
  }
}

TEST_F(Servidor, RespostasDaPropriaCamada) {
  {
    Cliente cliente;
    cliente.enviar("GET / HTTP/1.2\r\nHost: 127.0.0.1:47563\r\n\r\n");
    auto resposta = cliente.ler_resposta();
    ASSERT_TRUE(resposta);
    EXPECT_EQ(resposta->status, 505u);
    EXPECT_EQ(resposta->razao, "HTTP Version Not Supported");
    EXPECT_EQ(resposta->corpo, "This server only supports HTTP versions 1.0 and 1.1");
    EXPECT_TRUE(cliente.fechada());
  }
  for (std::string_view malformado :
       {"LIXO\r\n\r\n", "GET / HTTP/0.9\r\n\r\n", "GET / HTTP/12.0\r\n\r\n",
        "GET / HTTP/1.1\r\nSem dois pontos\r\n\r\n", "GET  HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n", "\x01\x02\x03\r\n\r\n"}) {
    Cliente cliente;
    cliente.enviar(malformado);
    auto resposta = cliente.ler_resposta();
    ASSERT_TRUE(resposta) << malformado;
    EXPECT_EQ(resposta->status, 400u) << malformado;
    EXPECT_EQ(resposta->corpo, "");
    EXPECT_TRUE(cliente.fechada());
  }
  {
    // Cabeça grande demais e campos demais: 431, nunca memória sem limite.
    Cliente grande;
    grande.enviar("GET / HTTP/1.1\r\nX: " + std::string(64 * 1024, 'a') + "\r\n\r\n");
    EXPECT_EQ(grande.ler_resposta()->status, 431u);
    Cliente muitos;
    std::string campos;
    for (int i = 0; i < 200; ++i) campos += "X-" + std::to_string(i) + ": 1\r\n";
    muitos.enviar("GET / HTTP/1.1\r\n" + campos + "\r\n");
    EXPECT_EQ(muitos.ler_resposta()->status, 431u);
  }
}

TEST_F(Servidor, IndexRemovidoDuranteAExecucao) {
  fs::rename(raiz_ / "index.html", raiz_ / "index.antes");
  struct Restaura {
    fs::path raiz;
    ~Restaura() { fs::rename(raiz / "index.antes", raiz / "index.html"); }
  } restaura{raiz_};
  auto ausente = pedir("GET", "/nada");
  EXPECT_EQ(ausente.status, 404u);
  EXPECT_EQ(ausente.corpo, "");
  EXPECT_EQ(pedir("GET", "/").status, 404u);
  EXPECT_EQ(pedir("GET", "/assets/app.js").corpo, conteudo_app);
}

// Toda resposta é o arquivo como está no disco no momento do pedido: cada mudança vale já no
// pedido seguinte, sem espera nenhuma.
TEST_F(Servidor, ExportMudadoSaiComoEstaNoDiscoNoPedidoSeguinte) {
  auto corpo = [](std::string_view alvo) { return pedir("GET", alvo).corpo; };
  EXPECT_EQ(corpo("/mutavel.txt"), conteudo_indice);
  for (int volta = 0; volta < 40; ++volta) {
    // Reescrito no lugar, maior e menor a cada volta (o leitor confere o Content-Length).
    auto texto = std::string(volta % 2 ? 10 : 40000 + volta, static_cast<char>('a' + volta % 26));
    escrever(raiz_ / "mutavel.txt", texto);
    ASSERT_EQ(corpo("/mutavel.txt"), texto) << volta;
    // Mesmo tamanho, mesmo inode, talvez o mesmo tique do relógio: os bytes ainda são os novos.
    std::ranges::reverse(texto);
    texto.front() = '!';
    escrever(raiz_ / "mutavel.txt", texto);
    ASSERT_EQ(corpo("/mutavel.txt"), texto) << volta;
    // Trocado por rename, como se publica um export.
    auto trocado = "trocado " + std::to_string(volta);
    escrever(raiz_ / "mutavel.tmp", trocado);
    fs::rename(raiz_ / "mutavel.tmp", raiz_ / "mutavel.txt");
    ASSERT_EQ(corpo("/mutavel.txt"), trocado) << volta;
  }
  fs::remove(raiz_ / "mutavel.txt");
  EXPECT_EQ(corpo("/mutavel.txt"), conteudo_indice);
  // Criado onde antes caía no index.html, numa pasta nova.
  EXPECT_EQ(corpo("/nova/pasta/arquivo.txt"), conteudo_indice);
  escrever(raiz_ / "nova/pasta/arquivo.txt", "novo");
  EXPECT_EQ(corpo("/nova/pasta/arquivo.txt"), "novo");

  // A pasta do export trocada inteira, e depois apagada e criada de novo no mesmo lugar.
  auto velha = raiz_.parent_path() / "web.velho";
  auto nova = raiz_.parent_path() / "web.novo";
  escrever(nova / "index.html", "outro indice");
  escrever(nova / "assets/app.js", "outro app");
  fs::rename(raiz_, velha);
  fs::rename(nova, raiz_);
  EXPECT_EQ(corpo("/assets/app.js"), "outro app");
  EXPECT_EQ(corpo("/rota"), "outro indice");
  EXPECT_EQ(corpo("/pagina"), "outro indice");
  fs::remove_all(raiz_);
  EXPECT_EQ(pedir("GET", "/assets/app.js").status, 404u);
  escrever(raiz_ / "index.html", "terceiro indice");
  EXPECT_EQ(corpo("/assets/app.js"), "terceiro indice");
  fs::remove_all(raiz_);
  fs::rename(velha, raiz_);
  EXPECT_EQ(corpo("/assets/app.js"), conteudo_app);
}

// Um arquivo guardado aberto e reescrito por outro nome dele, fora do export (um link físico),
// onde nenhuma pasta vigiada vê a escrita: o pedido seguinte já tem o tamanho e os bytes novos.
TEST_F(Servidor, ArquivoReescritoPorUmLinkFisicoForaDoExportSaiComoEstaNoDisco) {
  const auto dentro = raiz_ / "ligado.txt";
  const auto fora = raiz_.parent_path() / "ligado-fora.txt";
  escrever(dentro, "primeiro");
  fs::remove(fora);
  fs::create_hard_link(dentro, fora);
  Cliente cliente;
  auto pedir_ligado = [&cliente] {
    cliente.enviar("GET /ligado.txt HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\n");
    auto resposta = cliente.ler_resposta();
    return resposta ? resposta->corpo : std::string("(sem resposta)");
  };
  // Duas vezes: da segunda, o arquivo já sai do que ficou guardado.
  ASSERT_EQ(pedir_ligado(), "primeiro");
  ASSERT_EQ(pedir_ligado(), "primeiro");
  for (std::string texto : {"bem mais comprido que o primeiro", "", "curto", "curta"}) {
    escrever(fora, texto);
    EXPECT_EQ(pedir_ligado(), texto);
    EXPECT_EQ(pedir_ligado(), texto);
  }
  fs::remove(fora);
  fs::remove(dentro);
}

// Um arquivo aberto e trocado por rename logo depois é servido (é o que existia no pedido), e
// não confundido com um que sumiu: nunca o index.html no lugar de um JS.
TEST_F(Servidor, TrocaAtomicaNuncaServeOIndexNoLugarDoArquivo) {
  const auto alvo = raiz_ / "assets/troca.js";
  escrever(alvo, "versao 0");
  std::atomic<bool> parar = false;
  std::thread escritor([&] {
    for (int i = 1; !parar; ++i) {
      escrever(raiz_ / "assets/troca.tmp", "versao " + std::to_string(i));
      fs::rename(raiz_ / "assets/troca.tmp", alvo);
    }
  });
  int erradas = 0;
  Cliente cliente;
  for (int i = 0; i < 4000; ++i) {
    cliente.enviar("GET /assets/troca.js HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\n");
    auto resposta = cliente.ler_resposta();
    ASSERT_TRUE(resposta);
    erradas += resposta->campo("Content-Type") != js || !resposta->corpo.starts_with("versao ");
  }
  parar = true;
  escritor.join();
  EXPECT_EQ(erradas, 0);
}

// Mil caminhos distintos (uma página com mil imagens que caem no index.html) não gastam
// descritores: só o arquivo achado fica aberto, e o servidor continua aceitando e abrindo.
TEST_F(Servidor, CaminhosDistintosNaoGuardamDescritores) {
  Cliente cliente;
  auto antes = contar("/proc/self/fd");
  for (int i = 0; i < 1100; ++i) {
    cliente.enviar("GET /imagem/" + std::to_string(i) +
                   ".png HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\n");
    ASSERT_EQ(cliente.ler_resposta()->corpo, conteudo_indice);
    cliente.enviar("GET /assets/app.js?v=" + std::to_string(i) +
                   " HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\n");
    ASSERT_EQ(cliente.ler_resposta()->corpo, conteudo_app);
  }
  EXPECT_LE(contar("/proc/self/fd"), antes + 4);
  EXPECT_EQ(pedir("GET", "/pagina").corpo, "pagina");
}

// Arquivos distintos de verdade: poucos ficam abertos (um teto), e apagar a pasta fecha todos
// logo, sem esperar outro pedido.
TEST_F(Servidor, ArquivosGuardadosTemTetoEFechamQuandoAPastaSai) {
  const auto pasta = raiz_ / "muitos";
  for (int i = 0; i < 300; ++i) escrever(pasta / (std::to_string(i) + ".txt"), std::to_string(i));
  auto antes = contar("/proc/self/fd");
  Cliente cliente;
  for (int volta = 0; volta < 2; ++volta) {
    for (int i = 0; i < 300; ++i) {
      cliente.enviar("GET /muitos/" + std::to_string(i) +
                     ".txt HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\n");
      ASSERT_EQ(cliente.ler_resposta()->corpo, std::to_string(i));
    }
  }
  EXPECT_LE(contar("/proc/self/fd"), antes + 128 + 4);
  // Contados só os da pasta: a vigia refeita abre pastas do export por um instante.
  const auto da_pasta = (pasta / "").native();
  EXPECT_GT(abertos_em(da_pasta), 0u);
  fs::remove_all(pasta);
  auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (abertos_em(da_pasta) > 0 && std::chrono::steady_clock::now() < prazo) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(abertos_em(da_pasta), 0u);
}

// Um caminho pedido de novo dá a mesma resposta que daria a um servidor recém-aberto: uma pasta
// do caminho trocada por um link para fora do export (em qualquer nível) tira o arquivo de lá,
// mesmo com o inode, o tamanho e os tempos dele iguais.
TEST_F(Servidor, PastaDoCaminhoTrocadaPorLinkParaForaNaoEServida) {
  const auto fora = raiz_.parent_path() / "fora";
  fs::create_directories(fora);
  for (std::string_view pasta : {"sub", "sub/dentro"}) {
    escrever(raiz_ / pasta / "a.txt", "dentro do export");
    const std::string alvo = "/" + std::string(pasta) + "/a.txt";
    ASSERT_EQ(pedir("GET", alvo).corpo, "dentro do export") << pasta;
    const auto movida = fora / fs::path(pasta).filename();
    fs::rename(raiz_ / pasta, movida);
    fs::create_directory_symlink(movida, raiz_ / pasta);
    EXPECT_EQ(pedir("GET", alvo).corpo, conteudo_indice) << pasta;
    // E volta a ser servido quando a pasta volta.
    fs::remove(raiz_ / pasta);
    fs::rename(movida, raiz_ / pasta);
    EXPECT_EQ(pedir("GET", alvo).corpo, "dentro do export") << pasta;
  }
  fs::remove_all(raiz_ / "sub");
}

// Um arquivo servido e depois apagado não fica aberto pelo servidor (nem segura o disco).
TEST_F(Servidor, ArquivoApagadoNaoFicaAberto) {
  escrever(raiz_ / "apagado.bin", std::string(100000, 'x'));
  EXPECT_EQ(pedir("GET", "/apagado.bin").corpo.size(), 100000u);
  fs::remove(raiz_ / "apagado.bin");
  // A resposta pode estar terminando de sair: um instante para o descritor fechar.
  auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (abertos_em("apagado.bin") > 0 && std::chrono::steady_clock::now() < prazo) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(abertos_em("apagado.bin"), 0u);
}

TEST_F(Servidor, ConexoesOciosasNaoAtrasamUmPedidoNormal) {
  // Duzentos clientes parados (metade no meio de uma cabeça): os trabalhadores não os esperam.
  std::vector<Cliente> ociosos;
  for (int i = 0; i < 200; ++i) {
    ociosos.emplace_back();
    if (i % 2) ociosos.back().enviar("GET / HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n");
  }
  // O prazo do cliente (10 s) fica abaixo do prazo de cabeça do servidor (15 s): se um trabalhador
  // esperasse um ocioso, a resposta não chegaria a tempo. A folga é para os sanitizers.
  Cliente normal(std::chrono::seconds(10));
  normal.enviar("GET /pagina HTTP/1.1\r\nHost: 127.0.0.1:47563\r\n\r\n");
  auto resposta = normal.ler_resposta();
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->corpo, "pagina");
}

TEST_F(Servidor, DesafioDaInstanciaESonda) {
  const std::string desafio = "00112233445566778899AABBCCDDEEFF";
  auto resposta = pedir("GET", "/__quorvel/instancia?desafio=" + desafio);
  EXPECT_EQ(resposta.status, 200u);
  EXPECT_EQ(resposta.corpo, chave_do_servidor.resposta(desafio));
  EXPECT_EQ(resposta.nomes(), (std::vector<std::string>{"Date", "Server", "Content-Type",
                                                        "Cache-Control", "Content-Length"}));
  EXPECT_EQ(resposta.campo("Cache-Control"), "no-store");
  EXPECT_EQ(pedir("GET", "/__quorvel/instancia?desafio=123").status, 400u);
  // HEAD nunca chega ao desafio: é o index.html dos arquivos.
  EXPECT_EQ(pedir("HEAD", "/__quorvel/instancia?desafio=" + desafio).campo("Cache-Control"),
            "no-cache");
  EXPECT_TRUE(servidor::porta_e_desta_instalacao(chave_do_servidor, std::chrono::seconds(10)));
  EXPECT_FALSE(servidor::porta_e_desta_instalacao({3, 4}, std::chrono::seconds(2)));
}

TEST_F(Servidor, LoginPeloNavegadorDePontaAPonta) {
  const std::string endereco = std::string(servidor::prefixo_de_autorizacao()) + "client_id=q";
  const std::string agente = "User-Agent: Mozilla/5.0 QuorvelDesktop/0.1.0\r\n";
  {
    // O pedido do app, com Expect: o 100 sai antes de o corpo ser lido.
    Cliente cliente;
    cliente.enviar("POST /__quorvel/abrir-login HTTP/1.1\r\nHost: 127.0.0.1:47563\r\nOrigin: " +
                   servidor::origem_local() + "\r\n" + agente +
                   "Expect: 100-continue\r\nContent-Length: " + std::to_string(endereco.size()) +
                   "\r\n\r\n");
    EXPECT_EQ(cliente.ler_resposta()->status, 100u);
    cliente.enviar(endereco);
    auto resposta = cliente.ler_resposta();
    ASSERT_TRUE(resposta);
    EXPECT_EQ(resposta->status, 204u);
    EXPECT_EQ(resposta->nomes(), (std::vector<std::string>{"Date", "Server"}));
  }
  {
    std::lock_guard trava(chamadas.mutex);
    EXPECT_EQ(chamadas.logins, std::vector<std::string>{endereco});
  }
  // Outra origem: 403, e nada muda.
  EXPECT_EQ(pedir("POST", "/__quorvel/abrir-login",
                  "Origin: https://mal.exemplo\r\n" + agente + "Content-Length: 0\r\n")
                .status,
            403u);
  // O webview do shell em /auth/callback recebe o app; HEAD do navegador vê o aviso sem corpo.
  EXPECT_EQ(pedir("GET", "/auth/callback?code=abc", agente).corpo, conteudo_indice);
  auto head = pedir("HEAD", "/auth/callback?code=abc");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.corpo, "");
  EXPECT_EQ(head.campo("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");

  auto retorno = pedir("GET", "/auth/callback/?code=abc&state=1#x", "User-Agent: Firefox\r\n");
  EXPECT_EQ(retorno.status, 200u);
  EXPECT_NE(retorno.corpo.find(">Login recebido</h1>"), std::string::npos);
  EXPECT_EQ(retorno.nomes(),
            (std::vector<std::string>{"Date", "Server", "Content-Type", "Cache-Control",
                                      "Referrer-Policy", "Content-Security-Policy",
                                      "X-Content-Type-Options", "Content-Length"}));
  {
    std::lock_guard trava(chamadas.mutex);
    EXPECT_EQ(chamadas.retornos, std::vector<std::string>{"code=abc&state=1"});
  }
  auto de_novo = pedir("GET", "/auth/callback?code=abc");
  EXPECT_NE(de_novo.corpo.find(">Este link de login venceu</h1>"), std::string::npos);
}

const std::string agente_do_shell = "User-Agent: Mozilla/5.0 QuorvelDesktop/0.1.0\r\n";

std::string pedido_de_login(std::string_view origem, std::string_view resto) {
  return "POST /__quorvel/abrir-login HTTP/1.1\r\nHost: 127.0.0.1:47563\r\nOrigin: " +
         std::string(origem) + "\r\n" + agente_do_shell + std::string(resto);
}

// Ao sair do teste (mesmo por uma asserção), os ganchos presos são soltos.
struct SoltarOsGanchosNoFim {
  ~SoltarOsGanchosNoFim() {
    std::lock_guard trava(chamadas.mutex);
    chamadas.soltar = true;
    chamadas.sinal.notify_all();
  }
};

// Quem espera o navegador padrão prende só a si: a E/S dos outros clientes segue, e no máximo
// quatro ganchos esperam ao mesmo tempo.
TEST_F(Servidor, LoginsEsperandoONavegadorNaoPrendemOsOutrosPedidos) {
  SoltarOsGanchosNoFim soltar_no_fim;
  const std::string endereco =
      std::string(servidor::prefixo_de_autorizacao()) + "client_id=navegador-lento";
  std::vector<Cliente> logins;
  for (int i = 0; i < 6; ++i) {
    logins.emplace_back(std::chrono::seconds(20))
        .enviar(pedido_de_login(
            servidor::origem_local(),
            "Content-Length: " + std::to_string(endereco.size()) + "\r\n\r\n" + endereco));
  }
  {
    std::unique_lock trava(chamadas.mutex);
    ASSERT_TRUE(chamadas.sinal.wait_for(trava, std::chrono::seconds(10),
                                        [] { return chamadas.presos == 4; }));
  }
  // O cliente desiste em 5 s: com a E/S presa nos ganchos, não haveria resposta.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pedir("GET", "/pagina").corpo, "pagina");
  {
    std::lock_guard trava(chamadas.mutex);
    EXPECT_EQ(chamadas.presos, 4);
    chamadas.soltar = true;
    chamadas.sinal.notify_all();
  }
  for (auto& cliente : logins) {
    auto resposta = cliente.ler_resposta();
    ASSERT_TRUE(resposta);
    EXPECT_EQ(resposta->status, 204u);
  }
}

// Conexões do lado do servidor (porta local 47563) em CLOSE_WAIT: o cliente fechou e o
// servidor ainda não.
int conexoes_em_close_wait() {
  std::ifstream tabela("/proc/net/tcp");
  std::string linha;
  std::getline(tabela, linha);
  int n = 0;
  char porta_local[8];
  std::snprintf(porta_local, sizeof porta_local, ":%04X", servidor::porta);
  while (std::getline(tabela, linha)) {
    std::istringstream campos(linha);
    std::string indice, local, remoto, estado;
    campos >> indice >> local >> remoto >> estado;
    if (local.ends_with(porta_local) && estado == "08") ++n;
  }
  return n;
}

// A fila dos logins que esperam o navegador tem teto (acima dele, 503 na hora), e quem desiste
// enquanto espera a vez tem a conexão fechada e não abre navegador nenhum.
TEST_F(Servidor, FilaDoLoginTemTetoEQuemDesisteNaoAbreNavegador) {
  SoltarOsGanchosNoFim soltar_no_fim;
  {
    std::lock_guard trava(chamadas.mutex);
    chamadas.soltar = false;
  }
  auto login = [](std::string_view consulta) {
    const std::string endereco =
        std::string(servidor::prefixo_de_autorizacao()) + std::string(consulta);
    return pedido_de_login(
        servidor::origem_local(),
        "Content-Length: " + std::to_string(endereco.size()) + "\r\n\r\n" + endereco);
  };
  std::vector<Cliente> presos;
  for (int i = 0; i < 4; ++i)
    presos.emplace_back(std::chrono::seconds(20)).enviar(login("navegador-lento"));
  {
    std::unique_lock trava(chamadas.mutex);
    ASSERT_TRUE(chamadas.sinal.wait_for(trava, std::chrono::seconds(10),
                                        [] { return chamadas.presos == 4; }));
  }
  // Quatro esperam a vez e desistem: as conexões fecham do lado do servidor também.
  for (int i = 0; i < 4; ++i) Cliente().enviar(login("desistiu=" + std::to_string(i)));
  auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (conexoes_em_close_wait() > 0 && std::chrono::steady_clock::now() < prazo) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(conexoes_em_close_wait(), 0);
  // A fila está no teto (quatro ganchos e quatro na vez): o próximo recebe 503 na hora, e um
  // GET comum segue normal.
  Cliente excedente;
  excedente.enviar(login("excedente=1"));
  auto recusa = excedente.ler_resposta();
  ASSERT_TRUE(recusa);
  EXPECT_EQ(recusa->status, 503u);
  EXPECT_EQ(recusa->corpo, "");
  EXPECT_EQ(pedir("GET", "/pagina").corpo, "pagina");
  {
    std::lock_guard trava(chamadas.mutex);
    chamadas.soltar = true;
    chamadas.sinal.notify_all();
  }
  for (auto& cliente : presos) EXPECT_EQ(cliente.ler_resposta()->status, 204u);
  // Com a fila vazia de novo, um login novo passa; os que desistiram não chamaram o gancho.
  // (A vaga volta logo depois do 204 dos presos: um 503 nesse instante só pede outra tentativa.)
  unsigned status = 0;
  for (int tentativa = 0; tentativa < 100 && status != 204; ++tentativa) {
    if (tentativa > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Cliente depois(std::chrono::seconds(10));
    depois.enviar(login("depois=1"));
    status = depois.ler_resposta()->status;
  }
  EXPECT_EQ(status, 204u);
  std::lock_guard trava(chamadas.mutex);
  for (const auto& endereco : chamadas.logins) {
    EXPECT_EQ(endereco.find("desistiu"), std::string::npos) << endereco;
    EXPECT_EQ(endereco.find("excedente"), std::string::npos) << endereco;
  }
}

// Um corpo que não se lê (chunked malformado, ou cortado pelo cliente) não passa na frente da
// origem: a rota responde, 403 para outra origem e 400 para a do app, e a conexão fecha.
TEST_F(Servidor, LoginComCorpoIlegivelOlhaAOrigemAntes) {
  const std::string corpos[] = {
      "Transfer-Encoding: chunked\r\n\r\nnao-e-tamanho\r\n\r\n",
      "Content-Length: 100\r\n\r\nhttps://",
  };
  for (const auto& [origem, status] :
       {std::pair<std::string, unsigned>{"https://mal.exemplo", 403u},
        std::pair<std::string, unsigned>{servidor::origem_local(), 400u}}) {
    for (const auto& corpo : corpos) {
      Cliente cliente;
      cliente.enviar(pedido_de_login(origem, corpo));
      cliente.fechar_escrita();
      auto resposta = cliente.ler_resposta();
      ASSERT_TRUE(resposta) << origem << " " << corpo;
      EXPECT_EQ(resposta->status, status) << origem << " " << corpo;
      EXPECT_TRUE(cliente.fechada());
    }
  }
}

// Só o próprio nome no Host: um site que aponta o nome dele para o loopback (DNS rebinding) não
// lê o export nem a resposta ao desafio, e não pede login.
TEST_F(Servidor, SoAtendePeloProprioNome) {
  struct Caso {
    std::string_view versao;
    std::string_view hosts;
    unsigned status;
  };
  const Caso casos[] = {
      {"HTTP/1.1", "Host: 127.0.0.1:47563\r\n", 200},
      {"HTTP/1.1", "Host: 127.0.0.1\r\n", 200},
      {"HTTP/1.1", "Host: localhost:47563\r\n", 200},
      {"HTTP/1.1", "Host: LocalHost\r\n", 200},
      {"HTTP/1.0", "", 200},
      {"HTTP/1.1", "Host: mal.exemplo\r\n", 403},
      {"HTTP/1.1", "Host: mal.exemplo:47563\r\n", 403},
      {"HTTP/1.1", "Host: 127.0.0.1:80\r\n", 403},
      {"HTTP/1.1", "Host: 127.0.0.1.mal.exemplo\r\n", 403},
      {"HTTP/1.1", "Host: localhost:475630\r\n", 403},
      {"HTTP/1.1", "Host: \r\n", 403},
      {"HTTP/1.0", "Host: mal.exemplo\r\n", 403},
      {"HTTP/1.1", "", 400},
      {"HTTP/1.1", "Host: 127.0.0.1:47563\r\nHost: 127.0.0.1:47563\r\n", 400},
      {"HTTP/1.0", "Host: 127.0.0.1\r\nhost: mal.exemplo\r\n", 400},
  };
  for (const auto& caso : casos) {
    for (std::string_view alvo : {"/pagina", "/__quorvel/instancia?desafio=0123456789abcdef"}) {
      Cliente cliente;
      cliente.enviar("GET " + std::string(alvo) + " " + std::string(caso.versao) + "\r\n" +
                     std::string(caso.hosts) + "\r\n");
      auto resposta = cliente.ler_resposta();
      ASSERT_TRUE(resposta) << caso.hosts;
      EXPECT_EQ(resposta->status, caso.status) << alvo << " " << caso.versao << " " << caso.hosts;
      if (caso.status != 200) {
        EXPECT_EQ(resposta->corpo, "");
      }
    }
  }
  // O pedido de login com outro nome não chega ao gancho.
  const std::string endereco = std::string(servidor::prefixo_de_autorizacao()) + "x=1";
  Cliente cliente;
  cliente.enviar("POST /__quorvel/abrir-login HTTP/1.1\r\nHost: mal.exemplo:47563\r\nOrigin: " +
                 servidor::origem_local() + "\r\n" + agente_do_shell +
                 "Content-Length: " + std::to_string(endereco.size()) + "\r\n\r\n" + endereco);
  auto resposta = cliente.ler_resposta();
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->status, 403u);
  std::lock_guard trava(chamadas.mutex);
  EXPECT_EQ(std::count(chamadas.logins.begin(), chamadas.logins.end(), endereco), 0);
}

// Um corpo sem fim, depois da resposta, é lido só por um prazo curto e até um teto: um
// cliente que manda sem parar não segura a conexão (nem a CPU de um trabalhador).
TEST_F(Servidor, CorpoSemFimNaoSeguraAConexaoDepoisDaResposta) {
  const std::pair<std::string, char> casos[] = {
      {"Transfer-Encoding: chunked\r\n\r\n1;", 'a'},
      {"Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-a: ", 'a'},
      {"Content-Length: 1000000000000000\r\n\r\n", 'a'},
  };
  for (const auto& origem : {std::string("https://mal.exemplo"), servidor::origem_local()}) {
    for (const auto& [corpo, byte] : casos) {
      Cliente cliente;
      cliente.enviar(pedido_de_login(origem, corpo));
      auto passou = cliente.enviar_sem_fim(byte, std::chrono::seconds(10));
      EXPECT_LE(passou, std::chrono::seconds(5)) << origem << " " << corpo;
    }
  }
}

TEST_F(Servidor, SegundoInicioNoMesmoProcessoDaPortaEmUso) {
  auto antes = std::pair(contar("/proc/self/task"), contar("/proc/self/fd"));
  for (int vez = 0; vez < 3; ++vez) {
    auto segundo = servidor::iniciar(raiz_, std::make_shared<servidor::Ganchos>(), {});
    ASSERT_FALSE(segundo);
    EXPECT_EQ(segundo.error().tipo, IoError::Tipo::AddrInUse);
    EXPECT_NE(segundo.error().mensagem.find("in use"), std::string::npos);
  }
  // Quem perde a porta (a vigia de outra instância tenta de tempos em tempos) não deixa
  // thread nem descritor para trás.
  // A conexão da espera pela porta pode ser aceita pelo servidor depois da conta de antes e
  // ainda estar fechando: os descritores têm um instante para voltar; um vazamento fica.
  EXPECT_EQ(contar("/proc/self/task"), antes.first);
  auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (contar("/proc/self/fd") > antes.second && std::chrono::steady_clock::now() < prazo) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(contar("/proc/self/fd"), antes.second);
}

// Estes não ligam servidor nenhum (falham antes do bind).
TEST(Iniciar, ExportSemIndexOuInexistente) {
  Export exportacao;
  auto vazio = exportacao.base / "vazio";
  fs::create_directories(vazio / "index.html");  // um diretório chamado index.html não conta
  fs::create_symlink(vazio, exportacao.base / "link");
  for (const auto& entrada : {vazio, exportacao.base / "link", exportacao.raiz / ".." / "vazio"}) {
    auto resultado = servidor::iniciar(entrada, std::make_shared<servidor::Ganchos>(), {});
    ASSERT_FALSE(resultado);
    EXPECT_EQ(resultado.error().tipo, IoError::Tipo::NotFound);
    EXPECT_EQ(resultado.error().mensagem, "export do web sem index.html em " + vazio.string());
  }
  auto inexistente =
      servidor::iniciar(exportacao.base / "nao-existe", std::make_shared<servidor::Ganchos>(), {});
  ASSERT_FALSE(inexistente);
  EXPECT_EQ(inexistente.error().tipo, IoError::Tipo::NotFound);
  EXPECT_EQ(inexistente.error().mensagem.find("export do web"), std::string::npos);
}

// A porta de 127.0.0.1:47563 tomada por um socket deste processo (vazio: já estava ocupada).
std::optional<int> tomar_a_porta() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int um = 1;  // como o servidor: conexões em TIME_WAIT de testes anteriores não contam
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_port = htons(servidor::porta);
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  ::listen(fd, 1);
  return fd;
}

TEST(Iniciar, PortaTomadaPorOutroPrograma) {
  auto fd = tomar_a_porta();
  if (!fd) GTEST_SKIP() << "porta já ocupada neste processo";
  Export exportacao;
  auto resultado = servidor::iniciar(exportacao.raiz, std::make_shared<servidor::Ganchos>(), {});
  ::close(*fd);
  ASSERT_FALSE(resultado);
  EXPECT_EQ(resultado.error().tipo, IoError::Tipo::AddrInUse);
}

// Num desktop em outro idioma a mensagem do sistema vem traduzida: "em uso" é decidido pelo
// código do erro, não pelo texto. O locale é compilado aqui, numa pasta do teste.
TEST(Iniciar, PortaEmUsoNumDesktopEmAlemao) {
  auto pasta = pasta_temporaria();
  auto comando = "localedef -i de_DE -f UTF-8 " + (pasta / "de_DE.UTF-8").string() + " 2>&1";
  ASSERT_EQ(std::system(comando.c_str()), 0) << comando;
  ::setenv("LOCPATH", pasta.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  auto fd = tomar_a_porta();
  if (!fd) GTEST_SKIP() << "porta já ocupada neste processo";
  Export exportacao;
  auto resultado = servidor::iniciar(exportacao.raiz, std::make_shared<servidor::Ganchos>(), {});
  ::close(*fd);
  std::setlocale(LC_ALL, "C");
  fs::remove_all(pasta);
  ASSERT_FALSE(resultado);
  EXPECT_EQ(resultado.error().mensagem, "Die Adresse wird bereits verwendet");
  EXPECT_EQ(resultado.error().tipo, IoError::Tipo::AddrInUse);
}

}  // namespace
