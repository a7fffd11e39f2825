// Diálogos do app: uma pergunta com botões, presa à janela. Feitos com uma GtkWindow comum, que
// existe igual em todas as versões do GTK 4 (os diálogos prontos mudaram de uma para outra).

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

// O diálogo de todas as perguntas; com `valor`, um campo de texto com ele abaixo do texto, e a
// resposta leva o que ficou no campo.
void montar_pergunta(GtkWindow* pai, const std::string& titulo, const std::string& texto,
                     const std::optional<std::string>& valor,
                     const std::vector<std::string>& botoes,
                     std::function<void(int escolha, const std::string& campo)> resposta) {
  auto* dialogo = GTK_WINDOW(gtk_window_new());
  gtk_window_set_transient_for(dialogo, pai);
  gtk_window_set_modal(dialogo, TRUE);
  gtk_window_set_destroy_with_parent(dialogo, TRUE);
  gtk_window_set_resizable(dialogo, FALSE);
  gtk_window_set_title(dialogo, titulo.c_str());
  gtk_widget_add_css_class(GTK_WIDGET(dialogo), "message");

  auto* caixa = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(caixa, 24);
  gtk_widget_set_margin_bottom(caixa, 18);
  gtk_widget_set_margin_start(caixa, 24);
  gtk_widget_set_margin_end(caixa, 24);
  auto* cabeca = gtk_label_new(titulo.c_str());
  gtk_widget_add_css_class(cabeca, "title-3");
  gtk_label_set_wrap(GTK_LABEL(cabeca), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(cabeca), 40);
  gtk_box_append(GTK_BOX(caixa), cabeca);
  auto* corpo = gtk_label_new(texto.c_str());
  gtk_label_set_wrap(GTK_LABEL(corpo), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(corpo), 50);
  gtk_box_append(GTK_BOX(caixa), corpo);
  GtkWidget* campo = nullptr;
  if (valor) {
    campo = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(campo), valor->c_str());
    // Enter no campo escolhe o botão sugerido.
    gtk_entry_set_activates_default(GTK_ENTRY(campo), TRUE);
    gtk_box_append(GTK_BOX(caixa), campo);
  }

  // Respondida uma vez só: por um botão, ou por fechar (Esc, o x da janela), que vale -1.
  auto pendente =
      std::make_shared<std::function<void(int, const std::string&)>>(std::move(resposta));
  auto responder = [pendente, campo](int escolha) {
    auto funcao = std::exchange(*pendente, nullptr);
    if (!funcao) return;
    // Fechado sem escolha, o campo já saiu junto com o diálogo.
    funcao(escolha, campo && escolha >= 0 ? gtk_editable_get_text(GTK_EDITABLE(campo)) : "");
  };
  auto* linha = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(linha, GTK_ALIGN_END);
  gtk_widget_set_margin_top(linha, 12);
  for (int i = 0; i < static_cast<int>(botoes.size()); ++i) {
    auto* botao = gtk_button_new_with_label(botoes[i].c_str());
    Sinal<void(GtkButton*)>::conectar(botao, "clicked", [responder, dialogo, i](GtkButton*) {
      responder(i);
      gtk_window_destroy(dialogo);
    });
    gtk_box_append(GTK_BOX(linha), botao);
    // O último botão é o sugerido, e o Enter o escolhe.
    if (i + 1 == static_cast<int>(botoes.size())) {
      gtk_widget_add_css_class(botao, "suggested-action");
      gtk_window_set_default_widget(dialogo, botao);
    }
  }
  gtk_box_append(GTK_BOX(caixa), linha);
  gtk_window_set_child(dialogo, caixa);

  Sinal<void(GtkWindow*)>::conectar(dialogo, "destroy", [responder](GtkWindow*) { responder(-1); });
  auto* teclas = gtk_event_controller_key_new();
  // Antes do campo de texto, que ficaria com o Esc.
  gtk_event_controller_set_propagation_phase(teclas, GTK_PHASE_CAPTURE);
  Sinal<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>::conectar(
      teclas, "key-pressed",
      [dialogo](GtkEventControllerKey*, guint tecla, guint, GdkModifierType) {
        if (tecla != GDK_KEY_Escape) return gboolean{FALSE};
        gtk_window_destroy(dialogo);
        return gboolean{TRUE};
      });
  gtk_widget_add_controller(GTK_WIDGET(dialogo), teclas);
  if (campo) gtk_window_set_focus(dialogo, campo);
  gtk_window_present(dialogo);
}

}  // namespace

void perguntar(GtkWindow* pai, const std::string& titulo, const std::string& texto,
               const std::vector<std::string>& botoes, std::function<void(int escolha)> resposta) {
  montar_pergunta(pai, titulo, texto, std::nullopt, botoes,
                  [resposta = std::move(resposta)](int escolha, const std::string&) {
                    if (resposta) resposta(escolha);
                  });
}

void perguntar_texto(GtkWindow* pai, const std::string& titulo, const std::string& texto,
                     const std::string& valor, const std::vector<std::string>& botoes,
                     std::function<void(int escolha, const std::string& campo)> resposta) {
  montar_pergunta(pai, titulo, texto, valor, botoes, std::move(resposta));
}

void avisar(GtkWindow* pai, const std::string& titulo, const std::string& texto) {
  perguntar(pai, titulo, texto, {"Fechar"}, nullptr);
}

}  // namespace plataforma::gtk
