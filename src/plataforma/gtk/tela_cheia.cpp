// Tela cheia (F11 ou o requestFullscreen da página) é a tela inteira para a página: a barra de
// menus e a de busca saem e voltam com ela, Esc também sai, e uma janela maximizada volta
// maximizada (e é lembrada assim se fechar em tela cheia).

#include <memory>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

// As barras de cima: o que divide a caixa da janela com o webview.
template <class Funcao>
void para_cada_barra(WebKitWebView* webview, const Funcao& funcao) {
  auto* caixa = gtk_widget_get_parent(GTK_WIDGET(webview));
  if (!caixa) return;
  for (auto* filho = gtk_widget_get_first_child(caixa); filho;
       filho = gtk_widget_get_next_sibling(filho)) {
    if (filho != GTK_WIDGET(webview)) funcao(filho);
  }
}

void mudou_a_tela_cheia(Janela::Nativa& nativa) {
  auto* janela = nativa.janela.get();
  bool cheia = gtk_window_is_fullscreen(janela);
  para_cada_barra(nativa.webview.get(), [cheia](GtkWidget* barra) {
    if (cheia && GTK_IS_SEARCH_BAR(barra)) {
      gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(barra), FALSE);
    }
    gtk_widget_set_visible(barra, !cheia);
  });
  // Há gerenciadores de janelas que tiram o maximizado durante a tela cheia.
  if (!cheia && nativa.maximizada_fora_da_tela_cheia && !gtk_window_is_maximized(janela)) {
    gtk_window_maximize(janela);
  }
}

}  // namespace

void ligar_tela_cheia(const std::shared_ptr<Janela::Nativa>& nativa) {
  std::weak_ptr<Janela::Nativa> fraca = nativa;
  auto* janela = nativa->janela.get();
  nativa->maximizada_fora_da_tela_cheia = nativa->configuracao.maximizada;
  nativa->conexoes.conectar<void(GtkWindow*, GParamSpec*)>(janela, "notify::fullscreened",
                                                           [fraca](GtkWindow*, GParamSpec*) {
                                                             if (auto forte = fraca.lock())
                                                               mudou_a_tela_cheia(*forte);
                                                           });
  nativa->conexoes.conectar<void(GtkWindow*, GParamSpec*)>(
      janela, "notify::maximized", [fraca](GtkWindow* janela, GParamSpec*) {
        auto forte = fraca.lock();
        if (!forte || gtk_window_is_fullscreen(janela)) return;
        forte->maximizada_fora_da_tela_cheia = gtk_window_is_maximized(janela);
      });
  // Esc sai da tela cheia do F11 quando a página não quis a tecla (a do requestFullscreen o
  // motor já tira com Esc).
  auto* teclas = gtk_event_controller_key_new();
  Sinal<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>::conectar(
      teclas, "key-pressed",
      [janela = Fraco<GtkWindow>(janela)](GtkEventControllerKey*, guint tecla, guint,
                                          GdkModifierType) {
        auto viva = janela.obter();
        if (tecla != GDK_KEY_Escape || !viva || !gtk_window_is_fullscreen(viva.get())) {
          return gboolean{FALSE};
        }
        gtk_window_unfullscreen(viva.get());
        return gboolean{TRUE};
      });
  gtk_widget_add_controller(GTK_WIDGET(janela), teclas);
}

}  // namespace plataforma::gtk
