#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Utilidades de texto UTF-8 sem dependência de localidade.
namespace servidor {

bool utf8_valido(std::string_view texto);

// Bytes como texto exibível: sequências UTF-8 inválidas viram U+FFFD.
std::string texto_exibivel(std::string_view bytes);

// Tira espaços Unicode (White_Space, fins de linha incluídos) das pontas de um texto UTF-8.
std::string_view aparar(std::string_view texto);

// Valor de um dígito hexadecimal ASCII (qualquer caixa).
std::optional<unsigned> valor_hex(char c);

enum class Caixa { Minuscula, Maiuscula };

// Acrescenta `valor` em `digitos` dígitos hexadecimais (de 1 a 16), o mais significativo
// primeiro, com zeros à esquerda: 16 para uma palavra de 64 bits, 2 para um byte.
void acrescentar_hex(std::string& saida, std::uint64_t valor, int digitos,
                     Caixa caixa = Caixa::Minuscula);

}  // namespace servidor
