#include "plataforma/limite_de_descritores.hpp"

#include <sys/resource.h>

namespace plataforma {

namespace {

// O limite com que o processo começou; nada a restaurar enquanto não subiu.
rlimit original{};
bool subiu = false;

}  // namespace

void subir_limite_de_descritores() {
  rlimit limite{};
  if (::getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur >= limite.rlim_max) return;
  rlimit maior = limite;
  maior.rlim_cur = limite.rlim_max;
  // Um rígido "infinito" não é aceito como suave: aí fica como está.
  if (::setrlimit(RLIMIT_NOFILE, &maior) != 0) return;
  original = limite;
  subiu = true;
}

void restaurar_limite_de_descritores_no_filho() {
  if (subiu) ::setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace plataforma
