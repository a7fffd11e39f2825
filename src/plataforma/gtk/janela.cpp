// Janelas com um webview: criação (também a partir de um pedido de janela nova), a barra de
// menus dentro da janela, tratadores de título e de janela nova, e as operações de Janela.

#include <type_traits>
#include <variant>

#include "plataforma/gtk/interno.hpp"

namespace plataforma {

using gtk::nucleo_do_processo;
using gtk::Objeto;

namespace {

Objeto<WebKitWebView> novo_webview(const ConfiguracaoDeJanela& configuracao,
                                   WebKitWebView* relacionado) {
  auto ajustes = Objeto<WebKitSettings>::adotar(webkit_settings_new());
  webkit_settings_set_user_agent(ajustes.get(), configuracao.agente.c_str());
  // Nenhuma operação nativa exposta às páginas: sem manipulador de mensagens, sem scripts
  // injetados.
  auto* webview = relacionado
                      ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", ajustes.get(),
                                     "related-view", relacionado, nullptr)
                      : g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", ajustes.get(), nullptr);
  // O webview nasce flutuante: o ref_sink faz daquela referência a nossa (a caixa da janela
  // toma outra). Uma referência a mais aqui prenderia o webview, e o processo dele, para sempre.
  return Objeto<WebKitWebView>::adotar(WEBKIT_WEB_VIEW(g_object_ref_sink(webview)));
}

std::expected<Janela, Erro> montar_janela(App::Nucleo& nucleo, ConfiguracaoDeJanela configuracao,
                                          Objeto<WebKitWebView> webview) {
  if (nucleo.janelas.contains(configuracao.rotulo)) {
    return std::unexpected(Erro{"já existe uma janela com o rótulo " + configuracao.rotulo});
  }
  auto* janela = GTK_APPLICATION_WINDOW(gtk_application_window_new(nucleo.aplicacao.get()));
  gtk_window_set_title(GTK_WINDOW(janela), configuracao.titulo.c_str());
  // A barra de menus fica dentro da janela (no Linux não há barra global): montada aqui, e não
  // pela janela do GTK, para medir a altura dela e dar à página o tamanho pedido.
  gtk_application_window_set_show_menubar(janela, FALSE);
  auto* barra =
      gtk_popover_menu_bar_new_from_model(gtk_application_get_menubar(nucleo.aplicacao.get()));
  auto* caixa = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(caixa), barra);
  gtk_widget_set_vexpand(GTK_WIDGET(webview.get()), TRUE);
  gtk_box_append(GTK_BOX(caixa), GTK_WIDGET(webview.get()));
  gtk_window_set_child(GTK_WINDOW(janela), caixa);
  if (configuracao.tamanho_minimo) {
    gtk_widget_set_size_request(GTK_WIDGET(webview.get()), configuracao.tamanho_minimo->largura,
                                configuracao.tamanho_minimo->altura);
  }
  int altura_da_barra = 0;
  gtk_widget_measure(barra, GTK_ORIENTATION_VERTICAL, configuracao.tamanho.largura, nullptr,
                     &altura_da_barra, nullptr, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(janela), configuracao.tamanho.largura,
                              configuracao.tamanho.altura + altura_da_barra);
  // GTK 4 não posiciona janelas (o compositor decide): a posição pedida fica sem efeito.
  gtk::adicionar_acoes_da_janela(janela, webview.get());

  auto nativa = std::make_shared<Janela::Nativa>();
  nativa->rotulo = configuracao.rotulo;
  nativa->janela = Objeto<GtkWindow>::referenciar(GTK_WINDOW(janela));
  nativa->webview = webview;
  nativa->configuracao = std::move(configuracao);
  if (nativa->configuracao.ao_mudar_titulo) {
    std::weak_ptr<Janela::Nativa> fraca = nativa;
    nativa->conexoes.conectar<void(WebKitWebView*, GParamSpec*)>(
        webview.get(), "notify::title", [fraca](WebKitWebView* view, GParamSpec*) {
          auto forte = fraca.lock();
          if (!forte) return;
          const char* titulo = webkit_web_view_get_title(view);
          Janela janela(forte);
          forte->configuracao.ao_mudar_titulo(janela, titulo ? titulo : "");
        });
  }
  if (nativa->configuracao.ao_abrir_janela) {
    std::weak_ptr<Janela::Nativa> fraca = nativa;
    nativa->conexoes.conectar<GtkWidget*(WebKitWebView*, WebKitNavigationAction*)>(
        webview.get(), "create",
        [fraca](WebKitWebView* pedinte, WebKitNavigationAction* acao) -> GtkWidget* {
          auto forte = fraca.lock();
          if (!forte || !nucleo_do_processo) return nullptr;
          WebKitURIRequest* pedido_uri = webkit_navigation_action_get_request(acao);
          PedidoDeJanela::Nativo nativo{pedinte, nullptr};
          PedidoDeJanela pedido{webkit_uri_request_get_uri(pedido_uri), &nativo};
          App app(nucleo_do_processo);
          auto decisao = forte->configuracao.ao_abrir_janela(app, pedido);
          // Só CriarComJanela devolve um webview ao WebKit (o que criar_janela_do_pedido fez).
          if (decisao != DecisaoDeJanela::CriarComJanela || !nativo.criado) return nullptr;
          return GTK_WIDGET(nativo.criado);
        });
  }
  nucleo.janelas.emplace(nativa->rotulo, nativa);

  std::visit(
      [&](const auto& inicial) {
        using Tipo = std::decay_t<decltype(inicial)>;
        if constexpr (std::is_same_v<Tipo, std::string>) {
          if (!inicial.empty()) webkit_web_view_load_uri(webview.get(), inicial.c_str());
        } else {
          std::string endereco = std::string(gtk::esquema_embutido) + "://app/" + inicial.caminho;
          webkit_web_view_load_uri(webview.get(), endereco.c_str());
        }
      },
      nativa->configuracao.inicial);
  gtk_window_present(GTK_WINDOW(janela));
  return Janela(nativa);
}

}  // namespace

std::expected<Janela, Erro> App::criar_janela(ConfiguracaoDeJanela configuracao) {
  gtk::registrar_esquema(*nucleo_);
  gtk::ligar_downloads();
  auto webview = novo_webview(configuracao, nullptr);
  return montar_janela(*nucleo_, std::move(configuracao), std::move(webview));
}

std::expected<Janela, Erro> App::criar_janela_do_pedido(ConfiguracaoDeJanela configuracao,
                                                        PedidoDeJanela& pedido) {
  // O webview novo é "relacionado" ao que pediu: mesmo processo web, e o window.open do
  // script recebe um objeto janela de verdade.
  if (!pedido.nativo) return std::unexpected(Erro{"pedido de janela sem origem"});
  auto webview = novo_webview(configuracao, pedido.nativo->pedinte);
  configuracao.inicial = std::string{};  // o WebKit carrega o endereço do pedido sozinho
  auto janela = montar_janela(*nucleo_, std::move(configuracao), webview);
  if (janela) pedido.nativo->criado = webview.get();
  return janela;
}

std::optional<Janela> App::janela(std::string_view rotulo) const {
  auto encontrada = nucleo_->janelas.find(rotulo);
  if (encontrada == nucleo_->janelas.end()) return std::nullopt;
  return Janela(encontrada->second);
}

const std::string& Janela::rotulo() const {
  return nativa_->rotulo;
}

std::expected<void, Erro> Janela::navegar(const std::string& endereco) {
  auto analisado = analisar_endereco(endereco);
  if (!analisado) return std::unexpected(analisado.error());
  webkit_web_view_load_uri(nativa_->webview.get(), analisado->c_str());
  return {};
}

void Janela::desminimizar() {
  // Só um pedido: o gerenciador de janelas decide (sem ele, como no Xvfb, nada acontece).
  gtk_window_unminimize(nativa_->janela.get());
}

void Janela::mostrar() {
  gtk_widget_set_visible(GTK_WIDGET(nativa_->janela.get()), TRUE);
}

void Janela::focar() {
  gtk_window_present(nativa_->janela.get());
}

void Janela::fechar() {
  gtk_window_close(nativa_->janela.get());
}

void Janela::permitir_janelas_por_script() {
  com_webview([](void* webview) {
    auto* ajustes = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(webview));
    webkit_settings_set_javascript_can_open_windows_automatically(ajustes, TRUE);
  });
}

void Janela::definir_titulo(const std::string& titulo) {
  gtk_window_set_title(nativa_->janela.get(), titulo.c_str());
}

std::expected<void, Erro> Janela::imprimir() {
  auto operacao =
      Objeto<WebKitPrintOperation>::adotar(webkit_print_operation_new(nativa_->webview.get()));
  webkit_print_operation_run_dialog(operacao.get(), nativa_->janela.get());
  return {};
}

void Janela::com_webview(std::function<void(void*)> funcao) {
  auto webview = nativa_->webview;
  if (gtk::na_thread_principal()) return funcao(webview.get());
  gtk::postar([webview, funcao = std::move(funcao)] { funcao(webview.get()); });
}

}  // namespace plataforma
