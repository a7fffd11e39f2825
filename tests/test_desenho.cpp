// O caminho de desenho decidido antes do GTK: a escolha do usuário sempre ganha, e sem GPU o app
// vai direto ao desenho sem GL, pela variável que o GTK carregado entende.

#include <gtest/gtest.h>

#include "plataforma/gtk/decisao_de_desenho.hpp"

namespace {

using plataforma::gtk::decidir_antes_do_gtk;
using plataforma::gtk::DecisaoDeDesenho;
using plataforma::gtk::EscolhasDoUsuario;
using plataforma::gtk::VariavelDeAmbiente;

constexpr VariavelDeAmbiente gl_pelo_debug{"GDK_DEBUG", "gl-disable"};
constexpr VariavelDeAmbiente gl_pelo_disable{"GDK_DISABLE", "gl"};

TEST(Desenho, DecisaoAntesDoGtk) {
  struct Caso {
    const char* nome;
    EscolhasDoUsuario usuario;
    bool gpu;
    unsigned gtk;  // versão menor do GTK 4 carregado
    DecisaoDeDesenho esperada;
  };
  const Caso casos[] = {
      {"GPU: a sonda decide", {}, true, 8, {.sondar_gl = true}},
      {"GPU no GTK novo: a sonda decide", {}, true, 18, {.sondar_gl = true}},
      {"sem GPU, GTK 4.8 (Debian 12): GDK_DEBUG, cairo",
       {},
       false,
       8,
       {.software = true, .desligar_gl_do_gtk = gl_pelo_debug, .cairo = true}},
      {"sem GPU, GTK 4.14: ainda GDK_DEBUG",
       {},
       false,
       14,
       {.software = true, .desligar_gl_do_gtk = gl_pelo_debug, .cairo = true}},
      {"sem GPU, GTK 4.16: GDK_DISABLE",
       {},
       false,
       16,
       {.software = true, .desligar_gl_do_gtk = gl_pelo_disable, .cairo = true}},
      {"sem GPU, GTK 4.18 (Debian 13): GDK_DISABLE",
       {},
       false,
       18,
       {.software = true, .desligar_gl_do_gtk = gl_pelo_disable, .cairo = true}},
      {"renderizador do usuário fica, e o GL do GTK também",
       {.renderizador_do_gtk = true},
       false,
       18,
       {.software = true}},
      {"GDK_DEBUG ou GDK_DISABLE do usuário não são trocados (GTK velho)",
       {.depuracao_do_gdk = true},
       false,
       8,
       {.software = true, .cairo = true}},
      {"GDK_DEBUG ou GDK_DISABLE do usuário não são trocados (GTK novo)",
       {.depuracao_do_gdk = true},
       false,
       18,
       {.software = true, .cairo = true}},
      {"modo do WebKit pedido (pode ser composição, com GL)",
       {.modo_do_webkit = true},
       false,
       18,
       {.software = true, .cairo = true}},
      {"tudo escolhido: nada a decidir, nem com GPU",
       {.renderizador_do_gtk = true, .modo_do_webkit = true},
       true,
       18,
       {}},
  };
  for (const auto& caso : casos) {
    EXPECT_TRUE(decidir_antes_do_gtk(caso.usuario, caso.gpu, caso.gtk) == caso.esperada)
        << caso.nome;
  }
}

}  // namespace
