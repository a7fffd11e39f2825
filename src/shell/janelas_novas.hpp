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

// A página embutida de quando o processo da página cai de novo logo depois de recarregada.
inline constexpr std::string_view caminho_da_pagina_parou = "/pagina-parou.html";

// O processo da página terminou: uma linha no stderr com o motivo e a página recarregada no
// endereço em que estava; se ele cair de novo em menos de 10 s, a página embutida com o botão
// "Recarregar". Cada janela tem o seu (um tratador novo a cada chamada).
std::function<void(plataforma::Janela&, const std::string& motivo)> ao_terminar_pagina();

}  // namespace quorvel
