// O caminho de desenho decidido antes do GTK: a escolha do usuário sempre ganha, e sem GPU o app
// vai direto ao desenho sem GL.

#include <gtest/gtest.h>

#include "plataforma/gtk/decisao_de_desenho.hpp"

namespace {

using plataforma::gtk::decidir_antes_do_gtk;
using plataforma::gtk::DecisaoDeDesenho;
using plataforma::gtk::EscolhasDoUsuario;

bool operator==(const DecisaoDeDesenho& a, const DecisaoDeDesenho& b) {
  return a.sondar_gl == b.sondar_gl && a.software == b.software &&
         a.desligar_gl_do_gtk == b.desligar_gl_do_gtk && a.cairo == b.cairo;
}

TEST(Desenho, DecisaoAntesDoGtk) {
  struct Caso {
    const char* nome;
    EscolhasDoUsuario usuario;
    bool gpu;
    DecisaoDeDesenho esperada;
  };
  const Caso casos[] = {
      {"GPU: a sonda decide", {}, true, {.sondar_gl = true}},
      {"sem GPU: sem GL no GTK, cairo",
       {},
       false,
       {.software = true, .desligar_gl_do_gtk = true, .cairo = true}},
      {"renderizador do usuário fica, e o GL do GTK também",
       {.renderizador_do_gtk = true},
       false,
       {.software = true}},
      {"depuração do GDK do usuário não é trocada",
       {.depuracao_do_gdk = true},
       false,
       {.software = true, .cairo = true}},
      {"modo do WebKit pedido (pode ser composição, com GL)",
       {.modo_do_webkit = true},
       false,
       {.software = true, .cairo = true}},
      {"tudo escolhido: nada a decidir, nem com GPU",
       {.renderizador_do_gtk = true, .modo_do_webkit = true},
       true,
       {}},
  };
  for (const auto& caso : casos) {
    EXPECT_TRUE(decidir_antes_do_gtk(caso.usuario, caso.gpu) == caso.esperada) << caso.nome;
  }
}

}  // namespace
