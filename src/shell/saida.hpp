#pragma once

#include <cstdio>
#include <cstdlib>

namespace quorvel {

// Fim do processo sem destrutores estáticos: os trabalhadores do servidor nunca param e podem
// estar atendendo agora, lendo tabelas (as nossas e as do Beast) que o std::exit destruiria
// debaixo deles. O que importa sair (stderr, stdout) sai antes.
[[noreturn]] inline void sair_sem_destrutores(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace quorvel
