// Foco do teclado: Tab e Shift+Tab dão a volta dentro da página, a barra de menus só se
// alcança com F10, e fechar um menu dela (Esc) devolve o foco à página.

#include <memory>
#include <optional>
#include <string>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

// Foca o primeiro (ou o último) elemento da ordem do Tab, a do motor: em cada escopo, tabindex
// positivo antes, em ordem, depois os demais na ordem do documento; os shadow roots abertos e
// os iframes da mesma origem entram no lugar do hospedeiro (o iframe não é uma parada a mais);
// com um <dialog> modal aberto, só ele. Roda num mundo isolado: a página não troca as funções
// do DOM que ele usa.
constexpr const char* script_de_volta = R"js((para_frente => {
  const seletor = 'a[href], area[href], button, input, select, textarea, iframe, summary, ' +
    '[tabindex], [contenteditable]:not([contenteditable="false"]), audio[controls], ' +
    'video[controls]';
  const focavel = (e) => e.matches(seletor) && e.tabIndex >= 0 && !e.disabled &&
    e.type !== 'hidden' && !e.closest('[inert]') && e.getClientRects().length > 0 &&
    getComputedStyle(e).visibility !== 'hidden';
  const conteudo = (quadro) => { try { return quadro.contentDocument; } catch { return null; } };
  // As paradas de um escopo (documento, shadow root ou diálogo), já com as dos de dentro.
  const paradas = (raiz) => {
    const positivos = [];
    const zeros = [];
    const visitar = (e) => {
      const dentro = e.shadowRoot ? paradas(e.shadowRoot)
                   : e.localName === 'iframe' && conteudo(e)?.body ? paradas(conteudo(e).body)
                   : null;
      if (dentro && !(e.shadowRoot && focavel(e))) return zeros.push(...dentro);
      if (focavel(e)) (e.tabIndex > 0 ? positivos : zeros).push(e);
      if (dentro) zeros.push(...dentro);
      if (!e.shadowRoot && e.localName !== 'iframe') for (const f of e.children) visitar(f);
    };
    for (const f of raiz.children) visitar(f);
    positivos.sort((a, b) => a.tabIndex - b.tabIndex);
    return [...positivos, ...zeros];
  };
  const modal = document.querySelector('dialog:modal');
  const ordem = paradas(modal ?? document.documentElement);
  (para_frente ? ordem[0] : ordem[ordem.length - 1])?.focus();
}))js";

constexpr const char* mundo_do_foco = "quorvel-foco";

struct Estado {
  std::optional<GtkDirectionType> tab;  // a última tecla foi Tab (ou Shift+Tab), nesta direção
  bool foco_na_pagina = false;          // o último foco era o webview
  bool menu_fechou = false;             // um menu da barra fechou, e nada foi teclado depois
};

std::optional<GtkDirectionType> direcao_do_tab(guint tecla, GdkModifierType modificadores) {
  if (tecla == GDK_KEY_ISO_Left_Tab) return GTK_DIR_TAB_BACKWARD;
  if (tecla != GDK_KEY_Tab && tecla != GDK_KEY_KP_Tab) return std::nullopt;
  return (modificadores & GDK_SHIFT_MASK) ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD;
}

bool algum_menu_aberto(GtkWidget* widget) {
  for (auto* filho = gtk_widget_get_first_child(widget); filho;
       filho = gtk_widget_get_next_sibling(filho)) {
    if ((GTK_IS_POPOVER(filho) && gtk_widget_get_visible(filho)) || algum_menu_aberto(filho)) {
      return true;
    }
  }
  return false;
}

template <class Funcao>
void para_cada_menu(GtkWidget* widget, const Funcao& funcao) {
  for (auto* filho = gtk_widget_get_first_child(widget); filho;
       filho = gtk_widget_get_next_sibling(filho)) {
    if (GTK_IS_POPOVER(filho)) funcao(GTK_POPOVER(filho));
    para_cada_menu(filho, funcao);
  }
}

void dar_a_volta(WebKitWebView* webview, GtkDirectionType direcao) {
  gtk_widget_grab_focus(GTK_WIDGET(webview));
  auto script = std::string(script_de_volta) + "(" +
                (direcao == GTK_DIR_TAB_FORWARD ? "true" : "false") + ")";
  webkit_web_view_evaluate_javascript(webview, script.c_str(), -1, mundo_do_foco, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace

void manter_foco_na_pagina(GtkWindow* janela, GtkWidget* barra, WebKitWebView* webview) {
  // O webview tem um GtkTextView interno (só traduz atalhos de edição) que entra na ordem do
  // Tab: o foco caía nele e nem Tab nem Shift+Tab saíam dali.
  for (auto* filho = gtk_widget_get_first_child(GTK_WIDGET(webview)); filho;
       filho = gtk_widget_get_next_sibling(filho)) {
    gtk_widget_set_focusable(filho, FALSE);
  }

  auto estado = std::make_shared<Estado>();
  // Só observa (a página recebe o Tab primeiro): guarda a direção para quando o foco sair.
  auto* teclas = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(teclas, GTK_PHASE_CAPTURE);
  Sinal<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>::conectar(
      teclas, "key-pressed",
      [estado](GtkEventControllerKey*, guint tecla, guint, GdkModifierType modificadores) {
        estado->tab = direcao_do_tab(tecla, modificadores);
        estado->menu_fechou = false;
        return gboolean{FALSE};
      });
  gtk_widget_add_controller(GTK_WIDGET(janela), teclas);
  // O Tab vale só até o próximo clique: um clique num menu tira o foco da página, e não é a
  // volta do Tab.
  auto* cliques = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(cliques), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(cliques), GTK_PHASE_CAPTURE);
  Sinal<void(GtkGestureClick*, int, double, double)>::conectar(
      cliques, "pressed", [estado](GtkGestureClick*, int, double, double) {
        estado->tab.reset();
        estado->menu_fechou = false;
      });
  gtk_widget_add_controller(GTK_WIDGET(janela), GTK_EVENT_CONTROLLER(cliques));

  // Depois do último elemento, o WebKit devolve o foco ao GTK, que dá a volta na janela e o
  // põe de novo no webview, mas sem elemento focado: o próximo Tab se perderia. A volta
  // termina aqui, no primeiro elemento (ou no último, com Shift+Tab).
  Sinal<void(GtkWindow*, GParamSpec*)>::conectar(
      janela, "notify::focus-widget",
      [estado, barra, webview = Fraco<WebKitWebView>(webview)](GtkWindow* janela, GParamSpec*) {
        auto vivo = webview.obter();
        if (!vivo) return;
        auto* foco = gtk_root_get_focus(GTK_ROOT(janela));
        auto* pagina = GTK_WIDGET(vivo.get());
        // Para a barra de menus o foco só vai por F10 ou clique, nunca pela volta do Tab.
        bool na_barra = foco && (foco == barra || gtk_widget_is_ancestor(foco, barra));
        if (na_barra) estado->tab.reset();
        // Fechado o menu, o GTK devolve o foco ao item da barra que o abriu, depois de o foco
        // ter voltado à página: as teclas seguintes ficariam na barra.
        if (na_barra && estado->menu_fechou && !algum_menu_aberto(barra)) {
          postar([webview, barra = Fraco<GtkWidget>(barra)] {
            auto vivo = webview.obter();
            auto viva = barra.obter();
            if (vivo && viva && !algum_menu_aberto(viva.get())) {
              gtk_widget_grab_focus(GTK_WIDGET(vivo.get()));
            }
          });
        }
        bool saiu_pelo_tab = estado->foco_na_pagina && foco != pagina && estado->tab;
        estado->foco_na_pagina = foco == pagina;
        if (!saiu_pelo_tab) return;
        auto direcao = *estado->tab;
        estado->tab.reset();
        // Depois que o GTK terminar a troca em andamento.
        postar([webview, direcao] {
          if (auto vivo = webview.obter()) dar_a_volta(vivo.get(), direcao);
        });
      });

  // Um menu da barra fechado (Esc, clique fora, item escolhido) devolve o foco à página, ao
  // elemento que o tinha, a não ser que outro menu da barra tenha aberto no lugar (setas).
  para_cada_menu(
      barra, [estado, barra, janela, webview = Fraco<WebKitWebView>(webview)](GtkPopover* menu) {
        Sinal<void(GtkPopover*)>::conectar(
            menu, "closed", [estado, barra, janela, webview](GtkPopover*) {
              estado->menu_fechou = true;
              postar([barra = Fraco<GtkWidget>(barra), janela = Fraco<GtkWindow>(janela), webview] {
                auto viva = barra.obter();
                auto vivo = webview.obter();
                auto dona = janela.obter();
                if (!viva || !vivo || !dona || algum_menu_aberto(viva.get())) return;
                auto* foco = gtk_root_get_focus(GTK_ROOT(dona.get()));
                if (!foco || foco == viva.get() || gtk_widget_is_ancestor(foco, viva.get())) {
                  gtk_widget_grab_focus(GTK_WIDGET(vivo.get()));
                }
              });
            });
      });
}

}  // namespace plataforma::gtk
