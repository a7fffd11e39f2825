// O servidor inteiro pela porta: cada entrada são os bytes crus de uma conexão (um ou vários
// pedidos, lixo, corpo pela metade). Falhas de memória e UB aparecem nas threads do servidor
// pelo ASan/UBSan; aqui se verifica o que sai pelo fio e se as conexões fecham.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "servidor/constantes.hpp"
#include "servidor/servidor.hpp"

namespace {

namespace fs = std::filesystem;

// Conteúdo de um arquivo fora do export, alcançável só por um link: nunca pode sair pelo fio.
constexpr std::string_view segredo = "SEGREDO-FORA-DO-EXPORT-7f3a";
// Depois do fim de escrita do cliente o servidor fecha em bem menos que isso.
constexpr int segundos_de_espera = 2;
// O que se guarda da resposta para conferir; o resto é lido e descartado.
constexpr std::size_t maximo_guardado = 8 * 1024 * 1024;
// Folga de descritores abertos antes de suspeitar de conexão que nunca fecha.
constexpr std::size_t folga_de_descritores = 64;

fs::path pasta_temporaria;
std::size_t descritores_no_inicio = 0;
std::size_t entradas = 0;
std::size_t prazos_vencidos = 0;
std::size_t conexoes_recusadas = 0;

void escrever(const fs::path& caminho, std::string_view conteudo) {
  fs::create_directories(caminho.parent_path());
  std::ofstream(caminho, std::ios::binary)
      .write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
}

// Um export pequeno com as formas que a rota de arquivos distingue.
void criar_export(const fs::path& raiz) {
  escrever(raiz / "index.html",
           "<!doctype html><title>Quorvel</title><script src=\"/assets/app.js\"></script>\n");
  escrever(raiz / "assets/app.js", "console.log('quorvel');\n");
  escrever(raiz / "_expo/static/estilo.css", "body{margin:0}\n");
  escrever(raiz / "docs/intro.html", "<p>intro</p>\n");
  escrever(raiz / "docs/guia/index.html", "<p>guia</p>\n");
  escrever(raiz / "vazio.txt", "");
  escrever(raiz / "a\xC3\xA7\xC3\xA3o.txt", "utf-8\n");
  // Acima do limiar de chunked: em HTTP/1.1 o corpo sai em chunked.
  escrever(raiz / "assets/grande.bin", std::string(40000, 'q'));
  fs::create_directories(raiz / "pasta_sem_indice");
  escrever(raiz.parent_path() / "segredo.txt", segredo);
  fs::create_symlink("index.html", raiz / "atalho.html");
  fs::create_symlink("../segredo.txt", raiz / "fora.txt");
}

// Sockets abertos no processo: conexões que nunca fecham apareceriam aqui. Arquivos não contam
// (o cache do servidor guarda arquivos do export abertos de propósito).
std::size_t contar_descritores() {
  std::size_t total = 0;
  if (DIR* pasta = ::opendir("/proc/self/fd")) {
    while (dirent* entrada = ::readdir(pasta)) {
      char caminho[64], destino[64];
      std::snprintf(caminho, sizeof caminho, "/proc/self/fd/%s", entrada->d_name);
      auto n = ::readlink(caminho, destino, sizeof destino - 1);
      if (n > 0 && std::string_view(destino, static_cast<std::size_t>(n)).starts_with("socket:")) {
        ++total;
      }
    }
    ::closedir(pasta);
  }
  return total;
}

void ao_sair() {
  std::fprintf(stderr,
               "fuzz_http: %zu entradas, %zu leituras sem fim no prazo, %zu conexões recusadas\n",
               entradas, prazos_vencidos, conexoes_recusadas);
  std::error_code ignorado;
  fs::remove_all(pasta_temporaria, ignorado);
}

int conectar() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval prazo{};
  prazo.tv_sec = segundos_de_espera;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &prazo, sizeof prazo);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &prazo, sizeof prazo);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_port = htons(servidor::porta);
  ::inet_pton(AF_INET, std::string(servidor::host).c_str(), &endereco.sin_addr);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Enquanto o servidor lê, tudo vai; se ele fechou antes (431, 400), o resto não importa.
void enviar(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Lê até o servidor fechar; falso se o prazo venceu antes.
bool ler_ate_fechar(int fd, std::string& recebido) {
  char pedaco[16384];
  for (;;) {
    auto n = ::recv(fd, pedaco, sizeof pedaco, 0);
    if (n > 0) {
      auto cabe = std::min(static_cast<std::size_t>(n), maximo_guardado - recebido.size());
      recebido.append(pedaco, cabe);
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // RST depois da resposta (dados nossos não lidos) também é fim.
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// O que sai pelo fio: só respostas HTTP/1.x, nenhum 500 (pedido largado sem resposta) e nada de
// fora do export.
void conferir_resposta(std::string_view recebido) {
  if (!recebido.empty() && !recebido.starts_with("HTTP/1.")) __builtin_trap();
  if (recebido.find("HTTP/1.1 500 ") != std::string_view::npos ||
      recebido.find("HTTP/1.0 500 ") != std::string_view::npos) {
    __builtin_trap();
  }
  if (recebido.find(segredo) != std::string_view::npos) __builtin_trap();
}

// Conexões fechadas pelo servidor liberam o descritor logo depois; um aumento que não volta
// em mais que o prazo de cabeçalho (15 s) é conexão esquecida aberta.
void conferir_descritores() {
  for (int tentativa = 0; tentativa < 200; ++tentativa) {
    if (contar_descritores() <= descritores_no_inicio + folga_de_descritores) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "fuzz_http: %zu sockets abertos (eram %zu no início)\n",
               contar_descritores(), descritores_no_inicio);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char modelo[] = "/tmp/quorvel-fuzz-XXXXXX";
  if (!::mkdtemp(modelo)) {
    std::perror("fuzz_http: mkdtemp");
    std::exit(1);
  }
  pasta_temporaria = modelo;
  const auto raiz = pasta_temporaria / "web";
  criar_export(raiz);
  std::atexit(ao_sair);

  servidor::Ganchos ganchos;
  ganchos.ao_retorno_do_navegador = [](const std::string&) {};
  ganchos.ao_pedido_de_login = [](const std::string&) {};
  auto iniciado =
      servidor::iniciar(raiz, std::make_shared<const servidor::Ganchos>(std::move(ganchos)),
                        servidor::Instancia{0x0123456789abcdefull, 0xfedcba9876543210ull});
  if (!iniciado) {
    std::fprintf(stderr, "fuzz_http: o servidor não iniciou em %s:%u: %s\n",
                 std::string(servidor::host).c_str(), unsigned{servidor::porta},
                 iniciado.error().mensagem.c_str());
    std::exit(1);
  }
  descritores_no_inicio = contar_descritores();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  ++entradas;
  int fd = conectar();
  if (fd < 0) {
    ++conexoes_recusadas;
    return 0;
  }
  enviar(fd, {reinterpret_cast<const char*>(dados), tamanho});
  ::shutdown(fd, SHUT_WR);
  std::string recebido;
  if (!ler_ate_fechar(fd, recebido)) {
    if (++prazos_vencidos <= 5) {
      std::fprintf(stderr, "fuzz_http: conexão sem fim em %d s para uma entrada de %zu bytes\n",
                   segundos_de_espera, tamanho);
    }
  }
  ::close(fd);
  conferir_resposta(recebido);
  if (entradas % 512 == 0) conferir_descritores();
  return 0;
}
