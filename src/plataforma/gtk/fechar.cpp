// Fechar uma janela e sair do app sem perder o que o usuário fez: a página decide antes
// (beforeunload, pela pergunta do app) e pode segurar a janela.

#include <memory>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

// A janela fecha de vez, depois do sinal em andamento (o "close" do motor pode vir de dentro
// do próprio pedido de fechar).
void fechar_de_vez(const std::shared_ptr<Janela::Nativa>& nativa) {
  nativa->liberada = true;
  postar([janela = Fraco<GtkWindow>(nativa->janela.get())] {
    if (auto viva = janela.obter()) gtk_window_close(viva.get());
  });
}

// Pergunta à página. Um processo da página travado não responderia nunca: a janela fecha.
void pedir_a_pagina(const std::shared_ptr<Janela::Nativa>& nativa) {
  auto* webview = nativa->webview.get();
  if (!webkit_web_view_get_is_web_process_responsive(webview)) return fechar_de_vez(nativa);
  nativa->fechando = true;
  webkit_web_view_try_close(webview);
}

// A próxima janela de quem sai: as outras antes da que está à frente (a que pediu a saída).
void fechar_a_proxima(App::Nucleo& nucleo) {
  if (!nucleo.saindo) return;
  if (nucleo.janelas.empty()) {
    g_application_quit(G_APPLICATION(nucleo.aplicacao.get()));
    return;
  }
  auto* ativa = gtk_application_get_active_window(nucleo.aplicacao.get());
  auto escolhida = nucleo.janelas.begin()->second;
  for (const auto& [rotulo, nativa] : nucleo.janelas) {
    if (GTK_WINDOW(nativa->janela.get()) != ativa) {
      escolhida = nativa;
      break;
    }
  }
  if (escolhida->perguntando) return;
  gtk_window_close(escolhida->janela.get());
}

}  // namespace

void ligar_fechamento(const std::shared_ptr<Janela::Nativa>& nativa) {
  std::weak_ptr<Janela::Nativa> fraca = nativa;
  // Ligado antes de quem guarda o estado da janela: uma janela que fica não conta como fechada.
  nativa->conexoes.conectar<gboolean(GtkWindow*)>(nativa->janela.get(), "close-request",
                                                  [fraca](GtkWindow*) -> gboolean {
                                                    auto forte = fraca.lock();
                                                    if (!forte || forte->liberada) return FALSE;
                                                    if (!forte->perguntando) pedir_a_pagina(forte);
                                                    return TRUE;
                                                  });
  // A página concordou (sem beforeunload, ou o usuário escolheu sair), ou um script chamou
  // window.close().
  nativa->conexoes.conectar<void(WebKitWebView*)>(nativa->webview.get(), "close",
                                                  [fraca](WebKitWebView*) {
                                                    if (auto forte = fraca.lock()) {
                                                      fechar_de_vez(forte);
                                                    }
                                                  });
}

void sair_do_app(App::Nucleo& nucleo) {
  if (!std::exchange(nucleo.saindo, true)) {
    // Cada janela que fecha chama a próxima; a primeira vez liga isso.
    static bool ligado = false;
    if (!std::exchange(ligado, true)) {
      Sinal<void(GtkApplication*, GtkWindow*)>::conectar(
          nucleo.aplicacao.get(), "window-removed", [](GtkApplication*, GtkWindow*) {
            postar([] {
              if (nucleo_do_processo) fechar_a_proxima(*nucleo_do_processo);
            });
          });
    }
  }
  fechar_a_proxima(nucleo);
}

}  // namespace plataforma::gtk
