/*
 * Turns a request target into path segments: it cuts off the query or fragment, decodes "%XX"
 * escapes byte by byte, and refuses bad UTF-8, NUL or backslash. It then splits on "/", drops
 * empty and "." segments, and refuses "..". Splitting happens after decoding, so "%2F" acts as a
 * separator and "%2E%2E" is refused as "..".
 */
#include "servidor/caminho.hpp"

#include <optional>

#include "servidor/texto.hpp"

namespace servidor {

namespace {

// Os dois bytes depois de "%", lidos como um inteiro sem sinal em base 16: aceita um "+"
// inicial ("%+A" é 0x0A), como a conversão padrão de texto para número.
std::optional<unsigned char> byte_escapado(char a, char b) {
  auto baixo = valor_hex(b);
  if (!baixo) return std::nullopt;
  if (a == '+') return static_cast<unsigned char>(*baixo);
  auto alto = valor_hex(a);
  if (!alto) return std::nullopt;
  return static_cast<unsigned char>(*alto * 16 + *baixo);
}

}  // namespace

std::string_view caminho_do_pedido(std::string_view alvo) {
  // With neither character present, find_first_of returns npos and the whole target is kept;
  // "/a?b#c" gives "/a".
  return alvo.substr(0, alvo.find_first_of("?#"));
}

std::expected<std::string, CaminhoRecusado> decodificar_caminho(std::string_view caminho) {
  std::string saida;
  saida.reserve(caminho.size());
  for (std::size_t i = 0; i < caminho.size(); ++i) {
    if (caminho[i] != '%') {
      saida.push_back(caminho[i]);
      continue;
    }
    // Two characters must follow the "%": for "ab%4", i=2 and size 4 leave 2, so it is refused.
    if (caminho.size() - i < 3) return std::unexpected(CaminhoRecusado::Escape);
    auto byte = byte_escapado(caminho[i + 1], caminho[i + 2]);
    if (!byte) return std::unexpected(CaminhoRecusado::Escape);
    saida.push_back(static_cast<char>(*byte));
    i += 2;
  }
  if (!utf8_valido(saida)) return std::unexpected(CaminhoRecusado::Utf8);
  // The explicit length 2 is needed because a NUL would otherwise end the literal.
  if (saida.find_first_of(std::string_view("\0\\", 2)) != std::string::npos) {
    return std::unexpected(CaminhoRecusado::Caractere);
  }
  return saida;
}

std::expected<std::vector<std::string>, CaminhoRecusado> caminho_relativo(
    std::string_view caminho) {
  auto decodificado = decodificar_caminho(caminho);
  if (!decodificado) return std::unexpected(decodificado.error());
  std::vector<std::string> segmentos;
  std::string_view resto = *decodificado;
  while (!resto.empty()) {
    auto barra = resto.find('/');
    auto segmento = resto.substr(0, barra);
    // When no "/" is left, the last segment ends the loop. Then "/a//./b" gives ["a","b"].
    resto = barra == std::string_view::npos ? std::string_view{} : resto.substr(barra + 1);
    if (segmento.empty() || segmento == ".") continue;
    if (segmento == "..") return std::unexpected(CaminhoRecusado::Subida);
    segmentos.emplace_back(segmento);
  }
  return segmentos;
}

}  // namespace servidor
