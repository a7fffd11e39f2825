#pragma once

// Estado das janelas (estado_da_janela.cpp): como uma janela nasce (maximizada, zoom) e como ela
// estava quando fechou.

#include <memory>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

// Aplica a maximização e o zoom da configuração à janela ainda não apresentada e, se ela tem
// ao_fechar, chama-o uma vez quando ela fecha: pelo usuário, por um script ou com o app saindo
// (ao sair, o GTK não fecha as janelas).
void ligar_estado_da_janela(const std::shared_ptr<Janela::Nativa>& nativa);

}  // namespace plataforma::gtk
