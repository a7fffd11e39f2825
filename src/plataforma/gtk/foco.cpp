// Foco do teclado: Tab e Shift+Tab dão a volta dentro da página, a barra de menus só se
// alcança com F10, e fechar um menu dela (Esc) devolve o foco à página.

#include <memory>
#include <optional>
#include <string>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

// Foca o primeiro (ou o último) elemento da ordem do Tab: tabindex positivo antes, em ordem,
// depois os demais na ordem do documento. Roda num mundo isolado: a página não troca as
// funções do DOM que ele usa.
constexpr const char* script_de_volta = R"js((para_frente => {
  const candidatos = [...document.querySelectorAll(
    'a[href], area[href], button, input, select, textarea, iframe, summary, [tabindex],' +
    '[contenteditable]:not([contenteditable="false"]), audio[controls], video[controls]')]
    .filter(e => e.tabIndex >= 0 && !e.disabled && e.type !== 'hidden' && !e.closest('[inert]') &&
                 e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
  const ordem = [...candidatos.filter(e => e.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex),
                 ...candidatos.filter(e => e.tabIndex === 0)];
  (para_frente ? ordem[0] : ordem[ordem.length - 1])?.focus();
}))js";

constexpr const char* mundo_do_foco = "quorvel-foco";

struct Estado {
  std::optional<GtkDirectionType> tab;  // a última tecla foi Tab (ou Shift+Tab), nesta direção
  bool foco_na_pagina = false;          // o último foco era o webview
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
        return gboolean{FALSE};
      });
  gtk_widget_add_controller(GTK_WIDGET(janela), teclas);

  // Depois do último elemento, o WebKit devolve o foco ao GTK, que dá a volta na janela e o
  // põe de novo no webview, mas sem elemento focado: o próximo Tab se perderia. A volta
  // termina aqui, no primeiro elemento (ou no último, com Shift+Tab).
  Sinal<void(GtkWindow*, GParamSpec*)>::conectar(
      janela, "notify::focus-widget",
      [estado, webview = Fraco<WebKitWebView>(webview)](GtkWindow* janela, GParamSpec*) {
        auto vivo = webview.obter();
        if (!vivo) return;
        auto* foco = gtk_root_get_focus(GTK_ROOT(janela));
        auto* pagina = GTK_WIDGET(vivo.get());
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
  para_cada_menu(barra, [barra, janela, webview = Fraco<WebKitWebView>(webview)](GtkPopover* menu) {
    Sinal<void(GtkPopover*)>::conectar(menu, "closed", [barra, janela, webview](GtkPopover*) {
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
