// Buscar na página: a barra de busca sobre o webview (Ctrl+F), com "n de m", próximo e anterior
// (Enter, F3, Ctrl+G, com Shift ao contrário), o campo em vermelho sem resultado, e Esc fechando
// e devolvendo o foco à página.

#include <algorithm>
#include <memory>
#include <string>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

constexpr auto opcoes_da_busca = static_cast<WebKitFindOptions>(
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// Os widgets são da janela e o controlador de busca é do webview: referências fracas, porque
// uma resposta do motor ou uma ação pode chegar depois de a janela fechar.
struct Busca {
  Fraco<GtkSearchBar> barra_fraca;
  Fraco<GtkSearchEntry> campo_fraco;
  Fraco<GtkLabel> contagem_fraca;
  Fraco<WebKitWebView> webview;
  unsigned atual = 0;  // o resultado marcado, de 1 a total (0: nenhum)
  unsigned total = 0;
  int passo = 0;  // o que a próxima resposta do motor significa: 0 busca nova, +1/-1 um passo

  WebKitFindController* controlador() const {
    auto vivo = webview.obter();
    return vivo ? webkit_web_view_get_find_controller(vivo.get()) : nullptr;
  }

  void mostrar_contagem() {
    auto contagem = contagem_fraca.obter();
    if (!contagem) return;
    auto texto = total ? std::to_string(atual) + " de " + std::to_string(total) : "0 de 0";
    gtk_label_set_text(contagem.get(), texto.c_str());
    gtk_widget_set_visible(GTK_WIDGET(contagem.get()), TRUE);
  }

  void buscar() {
    auto* controlador = this->controlador();
    auto campo = campo_fraco.obter();
    if (!controlador || !campo) return;
    const char* texto = gtk_editable_get_text(GTK_EDITABLE(campo.get()));
    gtk_widget_remove_css_class(GTK_WIDGET(campo.get()), "error");
    if (!*texto) {
      webkit_find_controller_search_finish(controlador);
      atual = total = 0;
      if (auto contagem = contagem_fraca.obter()) {
        gtk_widget_set_visible(GTK_WIDGET(contagem.get()), FALSE);
      }
      return;
    }
    passo = 0;
    webkit_find_controller_search(controlador, texto, opcoes_da_busca, G_MAXUINT);
  }

  void andar(int direcao) {
    auto* controlador = this->controlador();
    auto barra = barra_fraca.obter();
    if (!controlador || !barra) return;
    if (!gtk_search_bar_get_search_mode(barra.get()) || !total) {
      abrir();
      return;
    }
    passo = direcao;
    direcao > 0 ? webkit_find_controller_search_next(controlador)
                : webkit_find_controller_search_previous(controlador);
    // A página pode ter mudado desde a busca: o total é contado de novo.
    webkit_find_controller_count_matches(controlador,
                                         webkit_find_controller_get_search_text(controlador),
                                         opcoes_da_busca, G_MAXUINT);
  }

  void abrir() {
    auto barra = barra_fraca.obter();
    auto campo = campo_fraco.obter();
    if (!barra || !campo) return;
    gtk_search_bar_set_search_mode(barra.get(), TRUE);
    gtk_widget_grab_focus(GTK_WIDGET(campo.get()));
    gtk_editable_select_region(GTK_EDITABLE(campo.get()), 0, -1);
  }

  void fechar() {
    if (auto barra = barra_fraca.obter()) gtk_search_bar_set_search_mode(barra.get(), FALSE);
  }

  void marcar_erro(bool erro) {
    auto campo = campo_fraco.obter();
    if (!campo) return;
    erro ? gtk_widget_add_css_class(GTK_WIDGET(campo.get()), "error")
         : gtk_widget_remove_css_class(GTK_WIDGET(campo.get()), "error");
  }

  // A resposta de uma busca nova traz o total; a de um passo, não (o motor conta 1): o total
  // vem da contagem pedida junto com o passo.
  void achou(unsigned quantos) {
    if (passo == 0) total = quantos;
    if (passo == 0 || atual == 0 || atual > total) {
      atual = 1;
    } else if (passo > 0) {
      atual = atual % total + 1;
    } else {
      atual = atual == 1 ? total : atual - 1;
    }
    marcar_erro(false);
    mostrar_contagem();
  }

  void contou(unsigned quantos) {
    if (!quantos || passo == 0) return;
    total = quantos;
    atual = std::min(atual, total);
    mostrar_contagem();
  }

  void nao_achou() {
    atual = total = 0;
    marcar_erro(true);
    mostrar_contagem();
  }

  // Fechada por Esc ou pelo que for: tira os destaques e a página volta a ter o foco.
  void fechou() {
    if (auto* controlador = this->controlador()) webkit_find_controller_search_finish(controlador);
    atual = total = 0;
    if (auto vivo = webview.obter()) gtk_widget_grab_focus(GTK_WIDGET(vivo.get()));
  }
};

Busca& busca_de(gpointer dados) {
  return *static_cast<Busca*>(dados);
}

// Os atalhos delas estão na tabela de atalhos do menu (Ctrl+F, Ctrl+G e F3, com Shift).
constexpr GActionEntry acoes_da_busca[] = {
    entrada_de_acao("buscar",
                    [](GSimpleAction*, GVariant*, gpointer dados) { busca_de(dados).abrir(); }),
    entrada_de_acao("buscar-proximo",
                    [](GSimpleAction*, GVariant*, gpointer dados) { busca_de(dados).andar(+1); }),
    entrada_de_acao("buscar-anterior",
                    [](GSimpleAction*, GVariant*, gpointer dados) { busca_de(dados).andar(-1); }),
};

}  // namespace

GtkWidget* montar_busca(GtkApplicationWindow* janela, WebKitWebView* webview) {
  auto* campo = GTK_SEARCH_ENTRY(gtk_search_entry_new());
  gtk_widget_set_size_request(GTK_WIDGET(campo), 320, -1);
  gtk_search_entry_set_search_delay(campo, 0);
  auto* contagem = GTK_LABEL(gtk_label_new(nullptr));
  gtk_widget_add_css_class(GTK_WIDGET(contagem), "dim-label");
  gtk_widget_set_visible(GTK_WIDGET(contagem), FALSE);
  auto* linha = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_append(GTK_BOX(linha), GTK_WIDGET(campo));
  gtk_box_append(GTK_BOX(linha), GTK_WIDGET(contagem));
  auto* barra = GTK_SEARCH_BAR(gtk_search_bar_new());
  gtk_search_bar_set_child(barra, linha);
  gtk_search_bar_connect_entry(barra, GTK_EDITABLE(campo));
  gtk_search_bar_set_show_close_button(barra, TRUE);

  auto busca = std::make_shared<Busca>(Busca{.barra_fraca = Fraco<GtkSearchBar>(barra),
                                             .campo_fraco = Fraco<GtkSearchEntry>(campo),
                                             .contagem_fraca = Fraco<GtkLabel>(contagem),
                                             .webview = Fraco<WebKitWebView>(webview)});

  // Destaca enquanto o usuário digita.
  Sinal<void(GtkSearchEntry*)>::conectar(campo, "search-changed",
                                         [busca](GtkSearchEntry*) { busca->buscar(); });
  Sinal<void(GtkSearchEntry*)>::conectar(campo, "activate",
                                         [busca](GtkSearchEntry*) { busca->andar(+1); });
  Sinal<void(GtkSearchEntry*)>::conectar(campo, "next-match",
                                         [busca](GtkSearchEntry*) { busca->andar(+1); });
  Sinal<void(GtkSearchEntry*)>::conectar(campo, "previous-match",
                                         [busca](GtkSearchEntry*) { busca->andar(-1); });
  Sinal<void(GtkSearchEntry*)>::conectar(campo, "stop-search",
                                         [busca](GtkSearchEntry*) { busca->fechar(); });
  Sinal<void(GtkSearchBar*, GParamSpec*)>::conectar(barra, "notify::search-mode-enabled",
                                                    [busca](GtkSearchBar* barra, GParamSpec*) {
                                                      if (!gtk_search_bar_get_search_mode(barra))
                                                        busca->fechou();
                                                    });
  // Shift+Enter: o anterior (antes do "activate" do campo, que seria o próximo).
  auto* teclas = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(teclas, GTK_PHASE_CAPTURE);
  Sinal<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>::conectar(
      teclas, "key-pressed",
      [busca](GtkEventControllerKey*, guint tecla, guint, GdkModifierType modificadores) {
        bool enter = tecla == GDK_KEY_Return || tecla == GDK_KEY_KP_Enter;
        if (!enter || !(modificadores & GDK_SHIFT_MASK)) return gboolean{FALSE};
        busca->andar(-1);
        return gboolean{TRUE};
      });
  gtk_widget_add_controller(GTK_WIDGET(campo), teclas);

  auto* controlador = webkit_web_view_get_find_controller(webview);
  Sinal<void(WebKitFindController*, guint)>::conectar(
      controlador, "found-text",
      [busca](WebKitFindController*, guint quantos) { busca->achou(quantos); });
  Sinal<void(WebKitFindController*)>::conectar(
      controlador, "failed-to-find-text", [busca](WebKitFindController*) { busca->nao_achou(); });

  // As ações da janela, com a busca guardada nela (vive o quanto a janela viver).
  g_object_set_data_full(
      G_OBJECT(janela), "quorvel-busca", new std::shared_ptr<Busca>(busca),
      [](gpointer dados) { delete static_cast<std::shared_ptr<Busca>*>(dados); });
  g_action_map_add_action_entries(G_ACTION_MAP(janela), acoes_da_busca,
                                  G_N_ELEMENTS(acoes_da_busca), busca.get());
  return GTK_WIDGET(barra);
}

}  // namespace plataforma::gtk
