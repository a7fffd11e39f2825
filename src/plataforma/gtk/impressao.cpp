// Impressão da página de uma janela pelo diálogo do sistema, preso a ela (Ctrl+P, o menu e os
// relatórios que se imprimem sozinhos).

#include <functional>
#include <memory>
#include <string>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

// Margens 0: valem as da própria página (@page), que sabe como quer sair no papel.
void imprimir(WebKitWebView* webview, GtkWindow* janela,
              std::function<void(const std::string& erro)> ao_falhar) {
  // A operação vive até "finished" (ou até o diálogo ser cancelado): o tratador de "finished"
  // segura a caixa, a caixa segura a operação, e soltar a operação desfaz o ciclo.
  struct Impressao {
    Objeto<WebKitPrintOperation> operacao;
  };
  auto impressao = std::make_shared<Impressao>();
  impressao->operacao = Objeto<WebKitPrintOperation>::adotar(webkit_print_operation_new(webview));
  auto* operacao = impressao->operacao.get();
  auto pagina = Objeto<GtkPageSetup>::adotar(gtk_page_setup_new());
  gtk_page_setup_set_top_margin(pagina.get(), 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(pagina.get(), 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(pagina.get(), 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(pagina.get(), 0, GTK_UNIT_POINTS);
  webkit_print_operation_set_page_setup(operacao, pagina.get());
  auto& nucleo = nucleo_do_processo;
  if (nucleo && nucleo->impressao) {
    webkit_print_operation_set_print_settings(operacao, nucleo->impressao.get());
  }
  Sinal<void(WebKitPrintOperation*, GError*)>::conectar(
      operacao, "failed", [ao_falhar = std::move(ao_falhar)](WebKitPrintOperation*, GError* erro) {
        if (ao_falhar) ao_falhar(texto_do_erro(erro));
      });
  Sinal<void(WebKitPrintOperation*)>::conectar(
      operacao, "finished", [impressao](WebKitPrintOperation*) { impressao->operacao = {}; });
  // O diálogo do sistema, preso à janela; volta quando o usuário escolhe.
  auto resposta = webkit_print_operation_run_dialog(operacao, janela);
  if (resposta == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT && nucleo) {
    nucleo->impressao =
        Objeto<GtkPrintSettings>::referenciar(webkit_print_operation_get_print_settings(operacao));
  }
  if (resposta == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) impressao->operacao = {};
}

}  // namespace plataforma::gtk
