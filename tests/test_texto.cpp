#include <gtest/gtest.h>

#include "servidor/texto.hpp"

namespace servidor {
namespace {

TEST(Texto, TextoExibivelTrocaBytesInvalidosPorSubstituicao) {
  EXPECT_EQ(texto_exibivel("/tmp/ok"), "/tmp/ok");
  EXPECT_EQ(texto_exibivel("/tmp/\xC3\xA9"), "/tmp/\xC3\xA9");
  EXPECT_EQ(texto_exibivel("/a\xFF"
                           "b"),
            "/a\xEF\xBF\xBD"
            "b");
  // Prefixo truncado de uma sequência de 3 bytes vira um só U+FFFD.
  EXPECT_EQ(texto_exibivel("x\xE2\x82y"), "x\xEF\xBF\xBDy");
}

TEST(Texto, AparaEspacosUnicodeDasPontas) {
  const std::pair<std::string_view, std::string_view> casos[] = {
      {"abc", "abc"},
      {"  abc \r\n", "abc"},
      {"\t\v\fabc", "abc"},
      {"a b", "a b"},
      {"\xC2\xA0"
       "abc"
       "\xE3\x80\x80",
       "abc"},  // U+00A0 e U+3000
      {"\xE2\x80\xA8"
       "abc"
       "\xC2\x85",
       "abc"},  // U+2028 e U+0085
      {"\xE2\x80\x8B"
       "abc",
       "\xE2\x80\x8B"
       "abc"},  // U+200B não é White_Space
      {"   ", ""},
      {"", ""},
  };
  for (auto [entrada, esperado] : casos) EXPECT_EQ(aparar(entrada), esperado) << entrada;
}

TEST(Texto, HexadecimalComZerosAEsquerdaNaCaixaPedida) {
  struct Caso {
    std::uint64_t valor;
    int digitos;
    Caixa caixa;
    std::string_view esperado;
  };
  const Caso casos[] = {
      {0, 16, Caixa::Minuscula, "0000000000000000"},
      {0x0123456789abcdefull, 16, Caixa::Minuscula, "0123456789abcdef"},
      {0xffffffffffffffffull, 16, Caixa::Minuscula, "ffffffffffffffff"},
      {0x0a, 2, Caixa::Minuscula, "0a"},
      {0xfe, 2, Caixa::Maiuscula, "FE"},
      {0x5, 1, Caixa::Maiuscula, "5"},
  };
  for (const auto& caso : casos) {
    std::string saida = "x";
    acrescentar_hex(saida, caso.valor, caso.digitos, caso.caixa);
    EXPECT_EQ(saida, "x" + std::string(caso.esperado)) << caso.esperado;
  }
}

}  // namespace
}  // namespace servidor
