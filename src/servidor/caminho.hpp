#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace servidor {

// Por que um caminho de pedido foi recusado (todos viram 400).
enum class CaminhoRecusado {
  Escape,     // "%" sem dois bytes hexadecimais depois
  Utf8,       // bytes decodificados não são UTF-8
  Caractere,  // NUL ou barra invertida
  Subida,     // segmento ".."
};

// O caminho do pedido: o alvo até o primeiro "?" ou "#".
std::string_view caminho_do_pedido(std::string_view alvo);

// Decodifica os escapes "%XX" byte a byte ("+" continua "+").
std::expected<std::string, CaminhoRecusado> decodificar_caminho(std::string_view caminho);

// Decodifica e normaliza: segmentos sem vazios nem ".", e recusa "..".
std::expected<std::vector<std::string>, CaminhoRecusado> caminho_relativo(std::string_view caminho);

}  // namespace servidor
