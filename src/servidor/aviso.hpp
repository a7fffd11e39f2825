#pragma once

#include <string>
#include <string_view>

#include "servidor/http.hpp"

namespace servidor {

// Página de aviso que o servidor mostra no navegador: uma linha de HTML fixa com título e
// mensagem (inseridos como vêm: quem chama passa só textos fixos, sem "<", ">", "&" ou aspas).
std::string pagina_de_aviso(std::string_view titulo, std::string_view mensagem);

// A página em resposta 200, com os cabeçalhos que a isolam (sem cache, sem referrer, sem nada
// além dos estilos embutidos).
http::Resposta resposta_de_aviso(std::string_view titulo, std::string_view mensagem);

}  // namespace servidor
