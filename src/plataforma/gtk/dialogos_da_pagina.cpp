// Os diálogos que a página abre (alert, confirm, prompt e a pergunta do beforeunload) no diálogo
// do app, em português; o motor mostraria os dele, em inglês.

#include <memory>
#include <string>
#include <vector>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

using DialogoGuardado = std::shared_ptr<WebKitScriptDialog>;

struct TextosDaSaida {
  const char* titulo;
  const char* botao;
};

// Fechando a janela ou saindo do app, a pergunta diz isso; senão a página vai trocar
// (recarregar, seguir um link).
TextosDaSaida textos_da_saida(const Janela::Nativa& nativa) {
  if (!nativa.fechando) return {"Sair da página?", "Sair"};
  bool ultima =
      !nucleo_do_processo || nucleo_do_processo->saindo || nucleo_do_processo->janelas.size() <= 1;
  return ultima ? TextosDaSaida{"Sair da Quorvel?", "Sair"}
                : TextosDaSaida{"Fechar a janela?", "Fechar"};
}

gboolean mostrar(const std::weak_ptr<Janela::Nativa>& fraca, WebKitScriptDialog* cru) {
  auto forte = fraca.lock();
  if (!forte) return FALSE;
  // Respondido depois, quando o usuário escolher: até lá o script da página espera.
  DialogoGuardado dialogo(webkit_script_dialog_ref(cru), [](WebKitScriptDialog* d) {
    webkit_script_dialog_close(d);
    webkit_script_dialog_unref(d);
  });
  auto* janela = forte->janela.get();
  std::string nome = nucleo_do_processo ? nucleo_do_processo->configuracao.nome : "Quorvel";
  std::string mensagem = webkit_script_dialog_get_message(cru);
  forte->perguntando = true;
  auto terminou = [fraca] {
    if (auto viva = fraca.lock()) viva->perguntando = false;
  };
  switch (webkit_script_dialog_get_dialog_type(cru)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      perguntar(janela, nome, mensagem, {"OK"}, [dialogo, terminou](int) { terminou(); });
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      perguntar(janela, nome, mensagem, {"Cancelar", "OK"}, [dialogo, terminou](int escolha) {
        webkit_script_dialog_confirm_set_confirmed(dialogo.get(), escolha == 1);
        terminou();
      });
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      const char* valor = webkit_script_dialog_prompt_get_default_text(cru);
      perguntar_texto(janela, nome, mensagem, valor ? valor : "", {"Cancelar", "OK"},
                      [dialogo, terminou](int escolha, const std::string& texto) {
                        // Cancelar deixa o prompt() com null.
                        if (escolha == 1) {
                          webkit_script_dialog_prompt_set_text(dialogo.get(), texto.c_str());
                        }
                        terminou();
                      });
      break;
    }
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: {
      // A mensagem da página não é mostrada (os navegadores deixaram de mostrar: um site
      // poderia assustar o usuário); "Ficar" vem primeiro e com o foco, e Esc fica.
      auto textos = textos_da_saida(*forte);
      perguntar(janela, textos.titulo, "As mudanças feitas podem não ser salvas.",
                {"Ficar", textos.botao}, [dialogo, terminou, fraca](int escolha) {
                  bool sair = escolha == 1;
                  webkit_script_dialog_confirm_set_confirmed(dialogo.get(), sair);
                  terminou();
                  if (sair) return;
                  if (auto viva = fraca.lock()) viva->fechando = false;
                  if (nucleo_do_processo) nucleo_do_processo->saindo = false;
                });
      break;
    }
  }
  return TRUE;
}

}  // namespace

void ligar_dialogos_da_pagina(const std::shared_ptr<Janela::Nativa>& nativa) {
  std::weak_ptr<Janela::Nativa> fraca = nativa;
  nativa->conexoes.conectar<gboolean(WebKitWebView*, WebKitScriptDialog*)>(
      nativa->webview.get(), "script-dialog",
      [fraca](WebKitWebView*, WebKitScriptDialog* dialogo) { return mostrar(fraca, dialogo); });
}

}  // namespace plataforma::gtk
