#pragma once

#include <string>
#include <string_view>

namespace servidor {

inline constexpr std::string_view tipo_generico = "application/octet-stream";

// Tipo de mídia de uma extensão, sem distinção de maiúsculas; o genérico quando não há.
std::string_view tipo_de_midia(std::string_view extensao);

// Valor de "Content-Type" para um arquivo: tipo pela extensão do nome, com "; charset=utf-8"
// para texto, javascript e json. Texto fixo (vale pela vida do processo).
std::string_view tipo_de_conteudo(std::string_view caminho);

}  // namespace servidor
