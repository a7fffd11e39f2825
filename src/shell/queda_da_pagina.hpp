#pragma once

// Quando o processo da página de uma janela termina (caiu, foi morto, passou do limite de
// memória): a página volta sozinha uma vez; caindo de novo logo em seguida, uma página embutida
// explica e oferece "Recarregar".

#include <functional>
#include <string>
#include <string_view>

#include "plataforma/plataforma.hpp"

namespace quorvel {

// A página embutida de quando o processo da página cai de novo logo depois de recarregada.
inline constexpr std::string_view caminho_da_pagina_parou = "/pagina-parou.html";

// O processo da página terminou: uma linha no stderr com o motivo e a página recarregada no
// endereço em que estava; se ele cair de novo em menos de 10 s, a página embutida com o botão
// "Recarregar". Cada janela tem o seu (um tratador novo a cada chamada).
std::function<void(plataforma::Janela&, const std::string& motivo)> ao_terminar_pagina();

}  // namespace quorvel
