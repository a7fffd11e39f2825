// Janelas com um webview: criação (também a partir de um pedido de janela nova), a barra de
// menus dentro da janela, tratadores de título e de janela nova, e as operações de Janela.

#include <type_traits>
#include <variant>

#include "plataforma/gtk/caminho_de_desenho.hpp"
#include "plataforma/gtk/estado_da_janela.hpp"
#include "plataforma/gtk/interno.hpp"

namespace plataforma {

using gtk::nucleo_do_processo;
using gtk::Objeto;

namespace {

// A API Navigation (o evento "navigate", que a fronteira ouve) ainda vem desligada no motor.
void ligar_api_de_navegacao(WebKitSettings* ajustes) {
  auto* recursos = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(recursos); ++i) {
    auto* recurso = webkit_feature_list_get(recursos, i);
    if (g_str_equal(webkit_feature_get_identifier(recurso), "NavigationAPI")) {
      webkit_settings_set_feature_enabled(ajustes, recurso, TRUE);
    }
  }
  webkit_feature_list_unref(recursos);
}

Objeto<WebKitWebView> novo_webview(const ConfiguracaoDeJanela& configuracao,
                                   WebKitNetworkSession* sessao, WebKitWebView* relacionado) {
  auto ajustes = Objeto<WebKitSettings>::adotar(webkit_settings_new());
  webkit_settings_set_user_agent(ajustes.get(), configuracao.agente.c_str());
  // Câmera e microfone existem para a página (getUserMedia); cada uso passa pelo tratador de
  // recursos da janela.
  webkit_settings_set_enable_media_stream(ajustes.get(), TRUE);
  if (gtk::webkit_sem_composicao()) {
    webkit_settings_set_hardware_acceleration_policy(ajustes.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Nenhuma operação nativa exposta às páginas: o único script injetado é o da fronteira, num
  // mundo isolado que a página não alcança. O relacionado já leva a sessão de rede de quem
  // pediu.
  auto conteudo = configuracao.origem.empty()
                      ? Objeto<WebKitUserContentManager>::adotar(webkit_user_content_manager_new())
                      : gtk::conteudo_da_fronteira(configuracao.origem);
  if (!configuracao.origem.empty()) {
    ligar_api_de_navegacao(ajustes.get());
  }
  if (gtk::nucleo_do_processo) {
    gtk::responder_notificacao_sem_gesto(conteudo.get(), gtk::nucleo_do_processo->configuracao);
  }
  auto* webview =
      relacionado
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", ajustes.get(), "user-content-manager",
                         conteudo.get(), "related-view", relacionado, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", ajustes.get(), "user-content-manager",
                         conteudo.get(), "network-session", sessao, nullptr);
  // O webview nasce flutuante: o ref_sink faz daquela referência a nossa (a caixa da janela
  // toma outra). Uma referência a mais aqui prenderia o webview, e o processo dele, para sempre.
  return Objeto<WebKitWebView>::adotar(WEBKIT_WEB_VIEW(g_object_ref_sink(webview)));
}

std::string endereco_embutido(const PaginaEmbutida& pagina) {
  return std::string(gtk::esquema_embutido) + "://app/" + pagina.caminho;
}

// A página fica com `tamanho`; a janela cresce a altura da barra de menus.
void definir_tamanho_da_pagina(GtkWindow* janela, GtkWidget* barra, Tamanho tamanho) {
  int altura_da_barra = 0;
  gtk_widget_measure(barra, GTK_ORIENTATION_VERTICAL, tamanho.largura, nullptr, &altura_da_barra,
                     nullptr, nullptr);
  gtk_window_set_default_size(janela, tamanho.largura, tamanho.altura + altura_da_barra);
}

bool pagina_embutida(const char* endereco) {
  g_autofree char* esquema = g_uri_parse_scheme(endereco);
  return esquema && g_str_equal(esquema, gtk::esquema_embutido);
}

// Clique num link com Ctrl, Shift ou o botão do meio: o usuário pediu uma janela nova.
bool pedido_de_janela_nova(WebKitNavigationAction* acao) {
  if (webkit_navigation_action_get_navigation_type(acao) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    return false;
  }
  auto modificadores = webkit_navigation_action_get_modifiers(acao);
  return (modificadores & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0 ||
         webkit_navigation_action_get_mouse_button(acao) == GDK_BUTTON_MIDDLE;
}

// O motor mostra o endereço (http, https, about, blob, data, file, os ativos embutidos); os
// outros (mailto:, tel:...) não viram navegação e vão para o tratador da janela.
bool esquema_do_motor(const char* endereco) {
  g_autofree char* esquema = g_uri_parse_scheme(endereco);
  if (!esquema) return true;  // relativo ou vazio: o motor resolve
  for (const char* proprio : {"http", "https", "about", "blob", "data", "file"}) {
    if (g_str_equal(esquema, proprio)) return true;
  }
  return g_str_equal(esquema, gtk::esquema_embutido);
}

using NativaForte = std::shared_ptr<Janela::Nativa>;

// A resposta do recurso principal do quadro principal: a página que vai ocupar a janela. O
// WebKit pede a decisão de navegação também pelos quadros internos, sem dizer de qual quadro;
// a da resposta diz, e chega depois dos redirecionamentos, com o endereço final. Um download
// (anexo, ou tipo que o motor não mostra) não troca a página e segue o caminho dos downloads.
gboolean decidir_resposta(const NativaForte& nativa, WebKitResponsePolicyDecision* decisao) {
  if (!nucleo_do_processo || !nativa->configuracao.ao_navegar ||
      !webkit_response_policy_decision_is_main_frame_main_resource(decisao) ||
      !webkit_response_policy_decision_is_mime_type_supported(decisao)) {
    return FALSE;
  }
  auto* resposta = webkit_response_policy_decision_get_response(decisao);
  const char* endereco = webkit_uri_response_get_uri(resposta);
  if (!endereco || pagina_embutida(endereco)) return FALSE;
  // Só "attachment" exato é anexo ("attachmentx" é uma página como outra).
  if (auto* campos = webkit_uri_response_get_http_headers(resposta)) {
    char* disposicao = nullptr;
    if (soup_message_headers_get_content_disposition(campos, &disposicao, nullptr)) {
      bool anexo = g_ascii_strcasecmp(disposicao, "attachment") == 0;
      g_free(disposicao);
      if (anexo) return FALSE;
    }
  }
  App app(nucleo_do_processo);
  if (nativa->configuracao.ao_navegar(app, endereco)) return FALSE;
  // Parada aqui, a página de antes fica: nada do site chega a aparecer na janela.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decisao));
  return TRUE;
}

// A navegação de um quadro: um pedido de janela nova do usuário (Ctrl, Shift, botão do meio),
// um esquema que o motor não mostra (mailto:, tel:...) ou a fronteira da origem.
gboolean decidir_navegacao(const NativaForte& nativa, WebKitPolicyDecision* decisao) {
  auto* acao = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
  const char* endereco = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
  if (!nucleo_do_processo || !endereco) return FALSE;
  App app(nucleo_do_processo);
  const auto& configuracao = nativa->configuracao;
  if (configuracao.ao_abrir_janela && pedido_de_janela_nova(acao)) {
    webkit_policy_decision_ignore(decisao);
    PedidoDeJanela pedido{endereco, nullptr};
    (void)configuracao.ao_abrir_janela(app, pedido);
    return TRUE;
  }
  if (configuracao.ao_abrir_esquema_externo && !esquema_do_motor(endereco)) {
    webkit_policy_decision_ignore(decisao);
    configuracao.ao_abrir_esquema_externo(app, endereco);
    return TRUE;
  }
  return gtk::reter_navegacao(nativa, decisao, acao) ? TRUE : FALSE;
}

gboolean decidir_politica(const NativaForte& nativa, WebKitPolicyDecision* decisao,
                          WebKitPolicyDecisionType tipo) {
  switch (tipo) {
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decidir_resposta(nativa, WEBKIT_RESPONSE_POLICY_DECISION(decisao));
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decidir_navegacao(nativa, decisao);
    default:
      return FALSE;  // janela nova: o "create" decide
  }
}

// O quadro principal não chegou a ter resposta de um site de fora (nome que não resolve, porta
// fechada, rede fora, certificado recusado): sem isto, a página de erro do motor com o endereço
// de fora tomaria a janela. Ele vai para o tratador, e a página de antes fica. Uma carga
// cancelada ou parada por uma decisão (a da resposta, acima) já foi tratada.
gboolean decidir_falha(const NativaForte& nativa, const char* endereco, const GError* erro) {
  if (!nucleo_do_processo || !nativa->configuracao.ao_navegar || !endereco ||
      pagina_embutida(endereco)) {
    return FALSE;
  }
  if (erro && (g_error_matches(erro, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
               erro->domain == WEBKIT_POLICY_ERROR)) {
    return FALSE;
  }
  App app(nucleo_do_processo);
  return nativa->configuracao.ao_navegar(app, endereco) ? FALSE : TRUE;
}

gboolean carga_falhou(const NativaForte& nativa, WebKitLoadEvent, char* endereco, GError* erro) {
  return decidir_falha(nativa, endereco, erro);
}

gboolean carga_falhou_no_tls(const NativaForte& nativa, char* endereco, GTlsCertificate*,
                             GTlsCertificateFlags) {
  return decidir_falha(nativa, endereco, nullptr);
}

void mudou_o_titulo(const NativaForte& nativa, GParamSpec*) {
  // Um relatório só mostra título (e imprime) depois de a origem dele ser confirmada.
  std::weak_ptr<Janela::Nativa> fraca = nativa;
  auto depois = [fraca] {
    if (auto forte = fraca.lock()) mudou_o_titulo(forte, nullptr);
  };
  if (gtk::esperando_origem(nativa, "titulo", depois)) return;
  const char* titulo = webkit_web_view_get_title(nativa->webview.get());
  Janela janela(nativa);
  nativa->configuracao.ao_mudar_titulo(janela, titulo ? titulo : "");
}

// Janela nova pedida pela página (window.open, target=_blank).
GtkWidget* criar_do_pedido(const NativaForte& nativa, WebKitNavigationAction* acao) {
  if (!nucleo_do_processo) return nullptr;
  const char* endereco = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
  App app(nucleo_do_processo);
  // Um quadro de outra origem nunca abre janela do app: com um gesto do usuário, um endereço
  // http(s) vai para fora; o resto não acontece.
  if (gtk::pedido_de_quadro_de_fora(nativa, acao)) {
    if (webkit_navigation_action_is_user_gesture(acao) &&
        nativa->configuracao.ao_abrir_esquema_externo) {
      nativa->configuracao.ao_abrir_esquema_externo(app, endereco);
    }
    return nullptr;
  }
  PedidoDeJanela::Nativo nativo{nativa->webview.get(), nullptr};
  // window.open('') (ou sem endereço) abre a página vazia.
  PedidoDeJanela pedido{endereco && *endereco ? endereco : "about:blank", &nativo};
  auto decisao = nativa->configuracao.ao_abrir_janela(app, pedido);
  // Só CriarComJanela devolve um webview ao WebKit (o que criar_janela_do_pedido fez).
  if (decisao != DecisaoDeJanela::CriarComJanela || !nativo.criado) return nullptr;
  return GTK_WIDGET(nativo.criado);
}

void processo_terminou(const NativaForte& nativa, WebKitWebProcessTerminationReason razao) {
  const char* motivo = razao == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                           ? "passou do limite de memória"
                       : razao == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "encerrado pelo app"
                                                                       : "caiu";
  Janela janela(nativa);
  nativa->configuracao.ao_terminar_pagina(janela, motivo);
}

// A janela de um pedido aparece quando o WebKit diz que a página está pronta, já com o tamanho
// que o script pediu (window.open com width e height), se pediu. A posição não tem efeito no
// GTK 4.
void apresentar_pedido(const NativaForte& nativa) {
  std::weak_ptr<Janela::Nativa> fraca = nativa;
  auto depois = [fraca] {
    if (auto forte = fraca.lock()) apresentar_pedido(forte);
  };
  if (gtk::esperando_origem(nativa, "aparecer", depois)) return;
  GdkRectangle geometria{};
  webkit_window_properties_get_geometry(
      webkit_web_view_get_window_properties(nativa->webview.get()), &geometria);
  if (geometria.width > 0 && geometria.height > 0) {
    definir_tamanho_da_pagina(nativa->janela.get(), nativa->barra,
                              {geometria.width, geometria.height});
  }
  gtk_window_present(nativa->janela.get());
}

// Liga um sinal do webview a um tratador com nome, que recebe a janela e os argumentos do sinal
// (sem o emissor). A conexão guarda só uma referência fraca: com a janela já fechada, o sinal
// recebe o valor padrão do tipo.
template <class Retorno, class... Argumentos>
void ligar(const NativaForte& nativa, const char* sinal,
           Retorno (*tratador)(const NativaForte&, Argumentos...)) {
  std::weak_ptr<Janela::Nativa> fraca = nativa;
  nativa->conexoes.conectar<Retorno(WebKitWebView*, Argumentos...)>(
      nativa->webview.get(), sinal,
      [fraca, tratador](WebKitWebView*, Argumentos... argumentos) -> Retorno {
        auto forte = fraca.lock();
        if (!forte) return Retorno();
        return tratador(forte, argumentos...);
      });
}

// Os tratadores do webview que a configuração pede, todos aqui.
void ligar_tratadores(const NativaForte& nativa) {
  const auto& configuracao = nativa->configuracao;
  if (configuracao.ao_mudar_titulo) ligar(nativa, "notify::title", mudou_o_titulo);
  if (configuracao.ao_abrir_janela) ligar(nativa, "create", criar_do_pedido);
  if (configuracao.ao_abrir_esquema_externo || configuracao.ao_abrir_janela ||
      configuracao.ao_navegar || nativa->fronteira) {
    ligar(nativa, "decide-policy", decidir_politica);
  }
  if (configuracao.ao_navegar) {
    ligar(nativa, "load-failed", carga_falhou);
    ligar(nativa, "load-failed-with-tls-errors", carga_falhou_no_tls);
  }
  if (configuracao.ao_terminar_pagina) ligar(nativa, "web-process-terminated", processo_terminou);
}

std::expected<std::shared_ptr<Janela::Nativa>, Erro> montar_janela(
    App::Nucleo& nucleo, ConfiguracaoDeJanela configuracao, Objeto<WebKitWebView> webview,
    bool apresentar, bool pedido_about = false) {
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
  gtk_box_append(GTK_BOX(caixa), gtk::montar_busca(janela, webview.get()));
  gtk_widget_set_vexpand(GTK_WIDGET(webview.get()), TRUE);
  gtk_box_append(GTK_BOX(caixa), GTK_WIDGET(webview.get()));
  gtk_window_set_child(GTK_WINDOW(janela), caixa);
  if (configuracao.tamanho_minimo) {
    gtk_widget_set_size_request(GTK_WIDGET(webview.get()), configuracao.tamanho_minimo->largura,
                                configuracao.tamanho_minimo->altura);
  }
  definir_tamanho_da_pagina(GTK_WINDOW(janela), barra, configuracao.tamanho);
  // GTK 4 não posiciona janelas (o compositor decide): a posição pedida fica sem efeito.
  gtk::adicionar_acoes_da_janela(janela, webview.get(), configuracao.pagina_inicial);
  gtk::manter_foco_na_pagina(GTK_WINDOW(janela), barra, webview.get());

  auto nativa = std::make_shared<Janela::Nativa>();
  nativa->rotulo = configuracao.rotulo;
  nativa->janela = Objeto<GtkWindow>::referenciar(GTK_WINDOW(janela));
  nativa->barra = barra;
  nativa->webview = webview;
  nativa->configuracao = std::move(configuracao);
  gtk::ligar_fronteira(nativa, pedido_about);
  gtk::ligar_fechamento(nativa);
  gtk::ligar_dialogos_da_pagina(nativa);
  gtk::ligar_ortografia(nativa);
  gtk::ligar_tela_cheia(nativa);
  gtk::ligar_estado_da_janela(nativa);
  ligar_tratadores(nativa);
  gtk::ligar_permissoes(nativa);
  nucleo.janelas.emplace(nativa->rotulo, nativa);

  std::visit(
      [&](const auto& inicial) {
        using Tipo = std::decay_t<decltype(inicial)>;
        if constexpr (std::is_same_v<Tipo, std::string>) {
          if (!inicial.empty()) webkit_web_view_load_uri(webview.get(), inicial.c_str());
        } else {
          webkit_web_view_load_uri(webview.get(), endereco_embutido(inicial).c_str());
        }
      },
      nativa->configuracao.inicial);
  if (apresentar) gtk_window_present(GTK_WINDOW(janela));
  return nativa;
}

}  // namespace

std::expected<Janela, Erro> App::criar_janela(ConfiguracaoDeJanela configuracao) {
  gtk::registrar_esquema();
  auto webview = novo_webview(configuracao, nucleo_->sessao.get(), nullptr);
  auto prazo = configuracao.esperar_pagina;
  auto nativa = montar_janela(*nucleo_, std::move(configuracao), std::move(webview), !prazo);
  if (!nativa) return std::unexpected(nativa.error());
  if (prazo) gtk::aparecer_depois_da_pintura(*nativa, *prazo);
  return Janela(*nativa);
}

std::expected<Janela, Erro> App::criar_janela_do_pedido(ConfiguracaoDeJanela configuracao,
                                                        PedidoDeJanela& pedido) {
  // Pedido do usuário (clique com Ctrl no link): uma janela comum no endereço, sem script a quem
  // devolver o objeto janela.
  if (!pedido.nativo) {
    configuracao.inicial = pedido.endereco;
    return criar_janela(std::move(configuracao));
  }
  // O webview novo é "relacionado" ao que pediu: mesmo processo web, e o window.open do
  // script recebe um objeto janela de verdade.
  auto webview = novo_webview(configuracao, nullptr, pedido.nativo->pedinte);
  configuracao.inicial = std::string{};  // o WebKit carrega o endereço do pedido sozinho
  auto pagina = configuracao.tamanho;
  bool about = pedido.endereco.starts_with("about:");
  auto montada = montar_janela(*nucleo_, std::move(configuracao), webview, false, about);
  if (!montada) return std::unexpected(montada.error());
  pedido.nativo->criado = webview.get();
  // Sem tamanho no window.open, o WebKit preenche a geometria do pedido com o tamanho de agora
  // da janela (limitado à tela), e ela vira o tamanho da página abaixo. Até lá, a janela fica
  // com o tamanho da página padrão, sem a barra: é esse o tamanho que volta.
  gtk_window_set_default_size((*montada)->janela.get(), pagina.largura, pagina.altura);
  auto nativa = *montada;
  ligar(nativa, "ready-to-show", apresentar_pedido);
  return Janela(nativa);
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

void Janela::mostrar(const PaginaEmbutida& pagina) {
  webkit_web_view_load_uri(nativa_->webview.get(), endereco_embutido(pagina).c_str());
}

std::string Janela::endereco() const {
  const char* endereco = webkit_web_view_get_uri(nativa_->webview.get());
  return endereco ? endereco : "";
}

void Janela::recarregar() {
  webkit_web_view_reload(nativa_->webview.get());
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

void Janela::imprimir(std::function<void(const Erro&)> ao_falhar) {
  gtk::imprimir(nativa_->webview.get(), nativa_->janela.get(),
                [ao_falhar = std::move(ao_falhar)](const std::string& erro) {
                  if (ao_falhar) ao_falhar(Erro{erro});
                });
}

void Janela::perguntar(const std::string& titulo, const std::string& texto,
                       const std::vector<std::string>& botoes, std::function<void(int)> resposta) {
  gtk::perguntar(nativa_->janela.get(), titulo, texto, botoes, std::move(resposta));
}

void Janela::com_webview(std::function<void(void*)> funcao) {
  if (gtk::na_thread_principal()) return funcao(nativa_->webview.get());
  // De outra thread, só uma referência fraca viaja: se a janela fechar antes de o trabalho
  // rodar, a última referência ao webview nunca é solta fora da thread principal.
  gtk::postar(
      [webview = gtk::Fraco<WebKitWebView>(nativa_->webview.get()), funcao = std::move(funcao)] {
        if (auto vivo = webview.obter()) funcao(vivo.get());
      });
}

}  // namespace plataforma
