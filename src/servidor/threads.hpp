#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "servidor/constantes.hpp"

namespace servidor {

// Threads do servidor são soltas (ninguém as espera); não conseguir criar uma é fatal.
template <class Funcao>
void iniciar_thread(Funcao&& funcao) {
  try {
    std::thread(std::forward<Funcao>(funcao)).detach();
  } catch (const std::system_error&) {
    invariante_quebrada("failed to spawn thread");
  }
}

}  // namespace servidor
