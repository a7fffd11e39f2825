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

}  // namespace
}  // namespace servidor
