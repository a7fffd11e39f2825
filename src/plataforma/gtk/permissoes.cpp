// O que a página pode usar do desktop: notificações (as das origens do app, sem perguntar;
// clicar numa traz a janela à frente) e recursos (localização, câmera, microfone, tela), que o
// tratador da janela decide.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

std::optional<Recurso> recurso_do_pedido(WebKitPermissionRequest* pedido) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(pedido)) return Recurso::Localizacao;
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(pedido)) return std::nullopt;
  auto* midia = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(pedido);
  if (webkit_user_media_permission_is_for_display_device(midia)) return Recurso::Tela;
  bool audio = webkit_user_media_permission_is_for_audio_device(midia);
  bool video = webkit_user_media_permission_is_for_video_device(midia);
  if (audio && video) return Recurso::CameraEMicrofone;
  return video ? Recurso::Camera : Recurso::Microfone;
}

// A origem do endereço (esquema://host:porta) é uma das que mostram notificações.
bool origem_com_notificacao(const ConfiguracaoDoApp& configuracao, const char* endereco) {
  auto* origem = webkit_security_origin_new_for_uri(endereco);
  if (!origem) return false;
  g_autofree char* texto = webkit_security_origin_to_string(origem);
  webkit_security_origin_unref(origem);
  for (const auto& confiavel : configuracao.origens_com_notificacao) {
    if (texto && confiavel == texto) return true;
  }
  return false;
}

}  // namespace

void ligar_contexto_web(const ConfiguracaoDoApp& configuracao) {
  auto* contexto = webkit_web_context_get_default();
  // As origens do app já começam com a permissão: a página vê "granted" sem pergunta nenhuma.
  Sinal<void(WebKitWebContext*)>::conectar(
      contexto, "initialize-notification-permissions",
      [origens = configuracao.origens_com_notificacao](WebKitWebContext* contexto) {
        GList* permitidas = nullptr;
        for (const auto& origem : origens) {
          permitidas =
              g_list_prepend(permitidas, webkit_security_origin_new_for_uri(origem.c_str()));
        }
        webkit_web_context_initialize_notification_permissions(contexto, permitidas, nullptr);
        g_list_free_full(permitidas,
                         reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
      });
  guardar_idiomas_da_ortografia(configuracao.idiomas_da_ortografia);
}

void responder_notificacao_sem_gesto(WebKitUserContentManager* conteudo,
                                     const ConfiguracaoDoApp& configuracao) {
  // Sem gesto do usuário, o motor responde "denied" ao Notification.requestPermission() sem
  // nem perguntar ao app, mesmo com a permissão já dada; é o que os apps web chamam ao carregar.
  // Nas origens do app, a permissão dada é a resposta.
  constexpr const char* script = R"js((origens => {
  if (!origens.includes(self.origin) || typeof Notification === 'undefined') return;
  const pedir = Notification.requestPermission.bind(Notification);
  Notification.requestPermission = function requestPermission(retorno) {
    if (Notification.permission !== 'granted') return pedir(retorno);
    if (typeof retorno === 'function') queueMicrotask(() => retorno('granted'));
    return Promise.resolve('granted');
  };
}))js";
  if (configuracao.origens_com_notificacao.empty()) return;
  std::string origens = "[";
  for (const auto& origem : configuracao.origens_com_notificacao) {
    g_autofree char* escapada = g_strescape(origem.c_str(), nullptr);
    origens += std::string(origens.size() > 1 ? "," : "") + "\"" + escapada + "\"";
  }
  auto fonte = std::string(script) + "(" + origens + "])";
  auto* roteiro =
      webkit_user_script_new(fonte.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(conteudo, roteiro);
  webkit_user_script_unref(roteiro);
}

void ligar_permissoes(const std::shared_ptr<Janela::Nativa>& nativa) {
  std::weak_ptr<Janela::Nativa> fraca = nativa;
  nativa->conexoes.conectar<gboolean(WebKitWebView*, WebKitPermissionRequest*)>(
      nativa->webview.get(), "permission-request",
      [fraca](WebKitWebView* webview, WebKitPermissionRequest* pedido) -> gboolean {
        // Notificações: Notification.requestPermission() de uma página das origens do app (o
        // motor pergunta mesmo com a permissão dada). O pedido não diz a origem; a de um quadro
        // de outra origem o motor já recusa antes de chegar aqui, e vale a do quadro principal.
        if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(pedido)) {
          auto forte = fraca.lock();
          const char* endereco = webkit_web_view_get_uri(webview);
          bool confiavel = forte && endereco && nucleo_do_processo &&
                           origem_com_notificacao(nucleo_do_processo->configuracao, endereco);
          confiavel ? webkit_permission_request_allow(pedido)
                    : webkit_permission_request_deny(pedido);
          return TRUE;
        }
        auto recurso = recurso_do_pedido(pedido);
        if (!recurso) return FALSE;  // os outros, como o motor decide
        auto forte = fraca.lock();
        if (!forte || !forte->configuracao.ao_pedir_recurso) {
          webkit_permission_request_deny(pedido);
          return TRUE;
        }
        const char* endereco = webkit_web_view_get_uri(webview);
        auto guardado = Objeto<WebKitPermissionRequest>::referenciar(pedido);
        Janela janela(forte);
        forte->configuracao.ao_pedir_recurso(
            janela, endereco ? endereco : "", *recurso, [guardado](bool permitir) {
              permitir ? webkit_permission_request_allow(guardado.get())
                       : webkit_permission_request_deny(guardado.get());
            });
        return TRUE;
      });
  // O motor mostra a notificação no desktop; o clique nela traz esta janela à frente.
  nativa->conexoes.conectar<gboolean(WebKitWebView*, WebKitNotification*)>(
      nativa->webview.get(), "show-notification",
      [janela = Fraco<GtkWindow>(nativa->janela.get())](WebKitWebView*,
                                                        WebKitNotification* notificacao) {
        Sinal<void(WebKitNotification*)>::conectar(notificacao, "clicked",
                                                   [janela](WebKitNotification*) {
                                                     if (auto viva = janela.obter()) {
                                                       gtk_window_present(viva.get());
                                                     }
                                                   });
        return gboolean{FALSE};
      });
}

}  // namespace plataforma::gtk
