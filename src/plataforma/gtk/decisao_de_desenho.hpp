#pragma once

// A decisão do caminho de desenho antes do gtk_init, sem GTK nenhum (os testes de unidade a
// conferem caso a caso). O que o usuário escolheu sempre ganha; sem GPU, a resposta já se sabe.

namespace plataforma::gtk {

// O que o usuário já definiu no ambiente.
struct EscolhasDoUsuario {
  bool renderizador_do_gtk = false;  // GSK_RENDERER
  bool depuracao_do_gdk = false;     // GDK_DEBUG
  bool modo_do_webkit = false;       // WEBKIT_DISABLE_COMPOSITING_MODE ou _FORCE_
};

struct DecisaoDeDesenho {
  bool sondar_gl = false;           // a sonda do GL, depois do gtk_init, decide o resto
  bool software = false;            // sem GPU: caminho sem GL
  bool desligar_gl_do_gtk = false;  // GDK_DEBUG=gl-disable e o WebKit avisado pelo ambiente
  bool cairo = false;               // GSK_RENDERER=cairo
};

constexpr DecisaoDeDesenho decidir_antes_do_gtk(EscolhasDoUsuario usuario, bool gpu_acessivel) {
  // Quem já escolheu o renderizador do GTK e o modo do WebKit não precisa de sonda nenhuma.
  if (usuario.renderizador_do_gtk && usuario.modo_do_webkit) return {};
  if (gpu_acessivel) return {.sondar_gl = true};
  // O GL do GTK fica desligado só se o usuário não escolheu um renderizador (que pode ser de
  // GL), nem depuração própria do GDK, nem o modo de composição do WebKit (que pede GL).
  return {.software = true,
          .desligar_gl_do_gtk =
              !usuario.renderizador_do_gtk && !usuario.depuracao_do_gdk && !usuario.modo_do_webkit,
          .cairo = !usuario.renderizador_do_gtk};
}

}  // namespace plataforma::gtk
