#include <gtest/gtest.h>

#include "servidor/arquivos.hpp"
#include "servidor/caminho.hpp"

namespace servidor {
namespace {

using Segmentos = std::vector<std::string>;

struct CasoDeCaminho {
  std::string_view caminho;
  std::expected<Segmentos, CaminhoRecusado> esperado;
};

TEST(Caminho, DecodificaENormaliza) {
  const CasoDeCaminho casos[] = {
      {"/", Segmentos{}},
      {"", Segmentos{}},
      {"//", Segmentos{}},
      {"/./", Segmentos{}},
      {"/docs/", Segmentos{"docs"}},
      {"/a/./b", Segmentos{"a", "b"}},
      {"/a//b", Segmentos{"a", "b"}},
      {"/a%2Fb", Segmentos{"a", "b"}},  // barra codificada separa segmentos
      {"/a+b", Segmentos{"a+b"}},       // "+" não é espaço
      {"/%20x", Segmentos{" x"}},
      {"/%+A", Segmentos{"\n"}},  // "+" inicial aceito pela conversão
      {"/%C3%A9", Segmentos{"\xC3\xA9"}},
      {"/%41%62", Segmentos{"Ab"}},
      {"/x%2e", Segmentos{"x."}},
      {"/..x/x..", Segmentos{"..x", "x.."}},
      {"/../secret", std::unexpected(CaminhoRecusado::Subida)},
      {"/a/../b", std::unexpected(CaminhoRecusado::Subida)},
      {"/%2e%2e/x", std::unexpected(CaminhoRecusado::Subida)},
      {"/%2E%2E", std::unexpected(CaminhoRecusado::Subida)},
      {"/a%5Cb", std::unexpected(CaminhoRecusado::Caractere)},
      {"/a\\b", std::unexpected(CaminhoRecusado::Caractere)},
      {"/a%00", std::unexpected(CaminhoRecusado::Caractere)},
      {"/abc%4", std::unexpected(CaminhoRecusado::Escape)},
      {"/abc%", std::unexpected(CaminhoRecusado::Escape)},
      {"/%zz", std::unexpected(CaminhoRecusado::Escape)},
      {"/%-1", std::unexpected(CaminhoRecusado::Escape)},
      {"/%+-", std::unexpected(CaminhoRecusado::Escape)},
      {"/%A+", std::unexpected(CaminhoRecusado::Escape)},
      {"/%\xC3\xA9", std::unexpected(CaminhoRecusado::Escape)},
      {"/%C3", std::unexpected(CaminhoRecusado::Utf8)},
      {"/%C0%AF", std::unexpected(CaminhoRecusado::Utf8)},     // forma longa de "/"
      {"/%ED%A0%80", std::unexpected(CaminhoRecusado::Utf8)},  // substituto
      {"/\xFF", std::unexpected(CaminhoRecusado::Utf8)},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(caminho_relativo(caso.caminho), caso.esperado) << caso.caminho;
  }
}

TEST(Caminho, CaminhoDoPedidoParaNoPrimeiroInterrogacaoOuCerquilha) {
  EXPECT_EQ(caminho_do_pedido("/app.js?v=3"), "/app.js");
  EXPECT_EQ(caminho_do_pedido("/a#b?c"), "/a");
  EXPECT_EQ(caminho_do_pedido("/a?b#c"), "/a");
  EXPECT_EQ(caminho_do_pedido("/sem"), "/sem");
}

TEST(Candidatos, OrdemDeTentativa) {
  EXPECT_EQ(candidatos("/raiz", {}), std::vector<std::string>{"/raiz/index.html"});
  EXPECT_EQ(candidatos("/raiz", {"docs", "intro"}),
            (std::vector<std::string>{"/raiz/docs/intro", "/raiz/docs/intro.html",
                                      "/raiz/docs/intro/index.html"}));
  EXPECT_EQ(candidatos("/", {"a"}), (std::vector<std::string>{"/a", "/a.html", "/a/index.html"}));
}

}  // namespace
}  // namespace servidor
