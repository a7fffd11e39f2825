#pragma once

// A decisão do caminho de desenho antes do gtk_init, sem GTK nenhum (os testes de unidade a
// conferem caso a caso). O que o usuário escolheu sempre ganha; sem GPU, a resposta já se sabe.

#include <optional>
#include <string_view>

namespace plataforma::gtk {

// O que o usuário já definiu no ambiente.
struct EscolhasDoUsuario {
  bool renderizador_do_gtk = false;  // GSK_RENDERER
  bool depuracao_do_gdk = false;     // GDK_DEBUG ou GDK_DISABLE
  bool modo_do_webkit = false;       // WEBKIT_DISABLE_COMPOSITING_MODE ou _FORCE_
};

struct VariavelDeAmbiente {
  std::string_view nome = {};
  std::string_view valor = {};
  friend constexpr bool operator==(const VariavelDeAmbiente&, const VariavelDeAmbiente&) = default;
};

struct DecisaoDeDesenho {
  bool sondar_gl = false;  // a sonda do GL, depois do gtk_init, decide o resto
  bool software = false;   // sem GPU: caminho sem GL
  // Como esta versão do GTK desliga o GL (e o WebKit é avisado pelo ambiente).
  std::optional<VariavelDeAmbiente> desligar_gl_do_gtk = std::nullopt;
  bool cairo = false;  // GSK_RENDERER=cairo
  friend constexpr bool operator==(const DecisaoDeDesenho&, const DecisaoDeDesenho&) = default;
};

// O GTK 4.16 passou o desligamento do GL do GDK_DEBUG para o GDK_DISABLE; o 4.18 nem reconhece
// mais o valor antigo e reclama dele no stderr. `versao_menor` é a do GTK carregado, não a do
// build: o mesmo binário roda em GTKs diferentes.
constexpr VariavelDeAmbiente desligamento_do_gl(unsigned versao_menor) {
  if (versao_menor >= 16) return {"GDK_DISABLE", "gl"};
  return {"GDK_DEBUG", "gl-disable"};
}

constexpr DecisaoDeDesenho decidir_antes_do_gtk(EscolhasDoUsuario usuario, bool gpu_acessivel,
                                                unsigned versao_menor_do_gtk) {
  // Quem já escolheu o renderizador do GTK e o modo do WebKit não precisa de sonda nenhuma.
  if (usuario.renderizador_do_gtk && usuario.modo_do_webkit) return {};
  if (gpu_acessivel) return {.sondar_gl = true};
  DecisaoDeDesenho decisao{.software = true, .cairo = !usuario.renderizador_do_gtk};
  // O GL do GTK fica desligado só se o usuário não escolheu um renderizador (que pode ser de
  // GL), nem depuração própria do GDK, nem o modo de composição do WebKit (que pede GL).
  if (!usuario.renderizador_do_gtk && !usuario.depuracao_do_gdk && !usuario.modo_do_webkit) {
    decisao.desligar_gl_do_gtk = desligamento_do_gl(versao_menor_do_gtk);
  }
  return decisao;
}

}  // namespace plataforma::gtk
