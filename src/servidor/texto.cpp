#include "servidor/texto.hpp"

#include <utility>

namespace servidor {

namespace {

// Uma sequência UTF-8 em p: {válida, bytes consumidos}. Inválida consome a maior parte inicial
// que ainda poderia ser válida (pelo menos um byte), como na substituição por U+FFFD.
std::pair<bool, std::size_t> passo_utf8(const unsigned char* p, std::size_t resto) {
  unsigned c = p[0];
  if (c < 0x80) return {true, 1};
  std::size_t tamanho;
  unsigned minimo = 0x80, maximo = 0xBF;  // faixa do segundo byte
  if (c >= 0xC2 && c <= 0xDF) {
    tamanho = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    tamanho = 3;
    if (c == 0xE0) minimo = 0xA0;
    if (c == 0xED) maximo = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    tamanho = 4;
    if (c == 0xF0) minimo = 0x90;
    if (c == 0xF4) maximo = 0x8F;
  } else {
    return {false, 1};
  }
  for (std::size_t i = 1; i < tamanho; ++i) {
    bool dentro = i < resto && p[i] >= (i == 1 ? minimo : 0x80) && p[i] <= (i == 1 ? maximo : 0xBF);
    if (!dentro) return {false, i};
  }
  return {true, tamanho};
}

}  // namespace

bool utf8_valido(std::string_view texto) {
  const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
  for (std::size_t i = 0; i < texto.size();) {
    auto [valido, tamanho] = passo_utf8(p + i, texto.size() - i);
    if (!valido) return false;
    i += tamanho;
  }
  return true;
}

std::string texto_exibivel(std::string_view bytes) {
  std::string saida;
  saida.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    auto [valido, tamanho] = passo_utf8(p + i, bytes.size() - i);
    saida.append(valido ? bytes.substr(i, tamanho) : "\xEF\xBF\xBD");
    i += tamanho;
  }
  return saida;
}

namespace {

// Ponto de código da sequência UTF-8 válida no começo de `sequencia`.
char32_t ponto_de_codigo(std::string_view sequencia) {
  auto c = static_cast<unsigned char>(sequencia[0]);
  if (c < 0x80) return c;
  int extras = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t ponto = c & (0x3F >> extras);
  for (int i = 1; i <= extras && i < static_cast<int>(sequencia.size()); ++i) {
    ponto = (ponto << 6) | (static_cast<unsigned char>(sequencia[i]) & 0x3F);
  }
  return ponto;
}

// Espaço em branco do Unicode (White_Space), fins de linha incluídos.
bool espaco_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Ponto de código do último caractere de `texto` (válido) e quantos bytes ele ocupa.
std::pair<char32_t, std::size_t> ultimo_ponto(std::string_view texto) {
  std::size_t inicio = texto.size() - 1;
  while (inicio > 0 && texto.size() - inicio < 4 &&
         (static_cast<unsigned char>(texto[inicio]) & 0xC0) == 0x80) {
    --inicio;
  }
  return {ponto_de_codigo(texto.substr(inicio)), texto.size() - inicio};
}

}  // namespace

std::optional<unsigned> valor_hex(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

void acrescentar_hex(std::string& saida, std::uint64_t valor, int digitos, Caixa caixa) {
  const char* simbolos = caixa == Caixa::Minuscula ? "0123456789abcdef" : "0123456789ABCDEF";
  for (int deslocamento = 4 * (digitos - 1); deslocamento >= 0; deslocamento -= 4) {
    saida.push_back(simbolos[(valor >> deslocamento) & 0xF]);
  }
}

std::string_view aparar(std::string_view texto) {
  while (!texto.empty()) {
    auto [valido, tamanho] =
        passo_utf8(reinterpret_cast<const unsigned char*>(texto.data()), texto.size());
    if (!valido || !espaco_unicode(ponto_de_codigo(texto.substr(0, tamanho)))) break;
    texto.remove_prefix(tamanho);
  }
  while (!texto.empty()) {
    auto [ponto, tamanho] = ultimo_ponto(texto);
    if (!espaco_unicode(ponto)) break;
    texto.remove_suffix(tamanho);
  }
  return texto;
}

}  // namespace servidor
