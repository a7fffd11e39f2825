// O limite de descritores do app sobe na partida; quem ele lança volta ao de antes.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plataforma/limite_de_descritores.hpp"

namespace {

rlim_t suave() {
  rlimit limite{};
  ::getrlimit(RLIMIT_NOFILE, &limite);
  return limite.rlim_cur;
}

TEST(LimiteDeDescritores, SobeAoRigidoEOProgramaLancadoVoltaAoDeAntes) {
  rlimit limite{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limite), 0);
  if (limite.rlim_max == RLIM_INFINITY || limite.rlim_max <= 256) {
    GTEST_SKIP() << "limite rígido sem folga para o teste";
  }
  // Como no Debian: suave bem abaixo do rígido.
  rlimit baixo{256, limite.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &baixo), 0);
  plataforma::subir_limite_de_descritores();
  EXPECT_EQ(suave(), limite.rlim_max);
  pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    plataforma::restaurar_limite_de_descritores_no_filho();
    ::_exit(suave() == 256 ? 0 : 1);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
}

}  // namespace
