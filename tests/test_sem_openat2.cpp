// Arquivos do export num processo em que openat2 não está disponível: kernel antigo (ENOSYS) ou
// sandbox com seccomp que o recusa (EPERM). Um processo por caso: o filtro não sai mais.

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>

#include "servidor/arquivos.hpp"

namespace {

namespace fs = std::filesystem;

// Daqui em diante, openat2 falha com `erro` neste processo.
void recusar_openat2(int erro) {
  sock_filter filtro[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(erro) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog programa{static_cast<unsigned short>(std::size(filtro)), filtro};
  ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
  ASSERT_EQ(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &programa),
            0);
}

class SemOpenat2 : public testing::TestWithParam<int> {};

TEST_P(SemOpenat2, ArquivosSaemPeloCaminhoGeralSempre) {
  std::string modelo = (fs::temp_directory_path() / "quorvel-openat2-XXXXXX").string();
  fs::path raiz = fs::canonical(::mkdtemp(modelo.data()));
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

}  // namespace
