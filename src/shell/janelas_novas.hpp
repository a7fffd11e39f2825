#pragma once

// Janelas novas que as páginas pedem: da janela principal viram janelas de relatório (página
// vazia ou da origem local) ou saem para o programa padrão; das janelas de relatório sempre
// saem. Um relatório aberto numa página vazia imprime sozinho quando ganha título.

#include <expected>

#include "plataforma/plataforma.hpp"

namespace quorvel {

// O tratador de janelas novas da janela principal.
std::function<plataforma::DecisaoDeJanela(plataforma::App&, plataforma::PedidoDeJanela&)>
ao_abrir_janela();

// Deixa os scripts da janela principal abrirem janelas sem gesto do usuário.
void permitir_window_open(plataforma::Janela& principal);

// A janela de relatório de um pedido de janela nova, rotulada "relatorio-N" (N nunca se repete
// no processo, nem quando a criação falha).
std::expected<plataforma::Janela, plataforma::Erro> janela_de_relatorio(
    plataforma::App& app, plataforma::PedidoDeJanela& pedido);

}  // namespace quorvel
