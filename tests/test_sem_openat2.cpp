// Arquivos do export num processo em que openat2 não está disponível: kernel antigo (ENOSYS) ou
// sandbox com seccomp que o recusa (EPERM); e um arquivo só recusado por quem vigia os acessos,
// que não pode desligar o openat2. Um processo por caso: o filtro não sai mais.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "servidor/arquivos.hpp"

namespace {

namespace fs = std::filesystem;

// Daqui em diante, as `chamadas` falham com `erro`: no processo inteiro, ou só na thread que
// chama (e nas que ela criar) quando `so_esta_thread`.
long recusar_chamadas(std::initializer_list<long> chamadas, int erro, bool so_esta_thread) {
  std::vector<sock_filter> filtro{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  // Cada comparação que acerta salta as que faltam e o ALLOW, até o ERRNO no fim.
  auto faltam = static_cast<unsigned char>(chamadas.size());
  for (long chamada : chamadas) {
    filtro.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(chamada), faltam--, 0));
  }
  filtro.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filtro.push_back(BPF_STMT(BPF_RET | BPF_K,
                            SECCOMP_RET_ERRNO | (static_cast<unsigned>(erro) & SECCOMP_RET_DATA)));
  sock_fprog programa{static_cast<unsigned short>(filtro.size()), filtro.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                   so_esta_thread ? 0u : SECCOMP_FILTER_FLAG_TSYNC, &programa);
}

void recusar_openat2(int erro) {
  ASSERT_EQ(recusar_chamadas({SYS_openat2}, erro, false), 0);
}

fs::path criar_export(const char* nome) {
  std::string modelo = (fs::temp_directory_path() / nome).string() + "-XXXXXX";
  return fs::canonical(::mkdtemp(modelo.data()));
}

// Os bytes de uma resposta com corpo de arquivo (vazio se não for arquivo).
std::string corpo_de(const servidor::http::Resposta& resposta) {
  auto arquivo = std::get_if<servidor::http::CorpoDeArquivo>(&resposta.corpo);
  if (!arquivo) return {};
  std::string bytes(arquivo->tamanho, '\0');
  auto lidos = ::pread(arquivo->arquivo->get(), bytes.data(), bytes.size(), 0);
  bytes.resize(lidos > 0 ? static_cast<std::size_t>(lidos) : 0);
  return bytes;
}

class SemOpenat2 : public testing::TestWithParam<int> {};

TEST_P(SemOpenat2, ArquivosSaemPeloCaminhoGeralSempre) {
  fs::path raiz = criar_export("quorvel-openat2");
  fs::path fora = raiz.string() + "-fora";
  fs::create_directories(raiz / "assets");
  fs::create_directories(fora);
  std::ofstream(raiz / "index.html") << "<!doctype html>";
  std::ofstream(raiz / "assets" / "app.js") << "1;";
  std::ofstream(fora / "segredo.txt") << "segredo";
  fs::create_symlink(raiz / "assets" / "app.js", raiz / "atalho.js");
  fs::create_symlink(fora / "segredo.txt", raiz / "segredo.txt");

  recusar_openat2(GetParam());
  // Várias vezes: o primeiro pedido descobre que não há openat2, os seguintes já sabem.
  for (int vez = 0; vez < 3; ++vez) {
    for (const char* nome : {"index.html", "assets/app.js", "atalho.js"}) {
      auto resposta = servidor::arquivo(raiz.native(), (raiz / nome).string());
      EXPECT_TRUE(resposta) << nome << " na vez " << vez;
    }
    EXPECT_FALSE(servidor::arquivo(raiz.native(), (raiz / "segredo.txt").string()));
    EXPECT_FALSE(servidor::arquivo(raiz.native(), (raiz / "nao-existe.txt").string()));
  }
  fs::remove_all(raiz);
  fs::remove_all(fora);
}

INSTANTIATE_TEST_SUITE_P(Erros, SemOpenat2, testing::Values(ENOSYS, EPERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == ENOSYS ? "ENOSYS" : "EPERM";
                         });

// Vigia de acessos como a de um antivírus: recusa toda abertura de um arquivo, deixa o resto.
class Vigia {
 public:
  // -1 com errno quando não dá para vigiar aqui (sem CAP_SYS_ADMIN, kernel sem a classe).
  int iniciar(const fs::path& recusado) {
    struct stat info;
    if (::stat(recusado.c_str(), &info) != 0) return -1;
    dispositivo_ = info.st_dev;
    inode_ = info.st_ino;
    fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (fd_ < 0) return -1;
    if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, recusado.c_str()) != 0) {
      return -1;
    }
    parar_ = ::eventfd(0, EFD_CLOEXEC);
    if (parar_ < 0) return -1;
    thread_ = std::thread([this] { responder(); });
    return 0;
  }

  ~Vigia() {
    if (thread_.joinable()) {
      std::uint64_t um = 1;
      (void)!::write(parar_, &um, sizeof um);
      thread_.join();
    }
    if (parar_ >= 0) ::close(parar_);
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  // Só lê, responde e fecha: o descritor de cada evento já vem aberto pelo kernel, e abrir o
  // arquivo vigiado daqui travaria esperando a própria resposta.
  void responder() {
    alignas(fanotify_event_metadata) char eventos[4096];
    pollfd espera[] = {{fd_, POLLIN, 0}, {parar_, POLLIN, 0}};
    while (::poll(espera, std::size(espera), -1) >= 0 && !(espera[1].revents & POLLIN)) {
      auto lidos = ::read(fd_, eventos, sizeof eventos);
      if (lidos <= 0) continue;
      auto evento = reinterpret_cast<const fanotify_event_metadata*>(eventos);
      for (; FAN_EVENT_OK(evento, lidos); evento = FAN_EVENT_NEXT(evento, lidos)) {
        if (evento->fd < 0) continue;
        struct stat info;
        bool recusar =
            ::fstat(evento->fd, &info) == 0 && info.st_dev == dispositivo_ && info.st_ino == inode_;
        fanotify_response resposta{evento->fd,
                                   static_cast<std::uint32_t>(recusar ? FAN_DENY : FAN_ALLOW)};
        (void)!::write(fd_, &resposta, sizeof resposta);
        ::close(evento->fd);
      }
    }
  }

  int fd_ = -1;
  int parar_ = -1;
  dev_t dispositivo_ = 0;
  ino_t inode_ = 0;
  std::thread thread_;
};

TEST(ArquivoRecusado, NaoDesligaOOpenat2DoProcesso) {
  fs::path raiz = criar_export("quorvel-recusado");
  std::ofstream(raiz / "index.html") << "<!doctype html>";
  std::ofstream(raiz / "a.js") << "a();";
  std::ofstream(raiz / "negado.js") << "negado();";

  {
    Vigia vigia;
    if (vigia.iniciar(raiz / "negado.js") != 0) {
      int erro = errno;
      fs::remove_all(raiz);
      if (erro == EPERM || erro == ENOSYS || erro == EINVAL) {
        GTEST_SKIP() << "sem vigia de acessos aqui: " << std::strerror(erro);
      }
      FAIL() << "vigia de acessos: " << std::strerror(erro);
    }

    // O openat2 do arquivo leva EPERM da vigia: ele conta como ausente e cai no index.html.
    auto recusado = servidor::rota_estatica(raiz, "/negado.js");
    EXPECT_EQ(recusado.status, 200u);
    EXPECT_EQ(corpo_de(recusado), "<!doctype html>");

    // Numa thread em que o open comum falha: se o EPERM tivesse desligado o openat2 do processo,
    // o caminho geral não abriria nada e a.js não sairia. A principal segue livre para limpar
    // o export depois.
    long filtro = -1;
    int erro_do_filtro = 0;
    servidor::http::Resposta resposta;
    std::thread([&] {
      filtro = recusar_chamadas(
          {
              SYS_openat,
#ifdef SYS_open
              SYS_open,
#endif
          },
          EACCES, true);
      erro_do_filtro = errno;
      if (filtro == 0) resposta = servidor::rota_estatica(raiz, "/a.js");
    }).join();
    ASSERT_EQ(filtro, 0) << std::strerror(erro_do_filtro);
    EXPECT_EQ(resposta.status, 200u);
    EXPECT_EQ(corpo_de(resposta), "a();");
  }
  fs::remove_all(raiz);
}

}  // namespace
