// Implementação da plataforma sobre GTK 4 e WebKitGTK 6.0.

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif
#include <unistd.h>
#include <webkit/webkit.h>

#include <climits>
#include <cstdio>
#include <map>

#include "plataforma/gtk/contorno_dmabuf.hpp"
#include "plataforma/gtk/gobject.hpp"
#include "plataforma/plataforma.hpp"
#include "plataforma/xdg.hpp"

// Gerado pelo glib-compile-resources (ícones embutidos).
extern "C" void quorvel_recursos_register_resource(void);

namespace plataforma {

using gtk::Conexoes;
using gtk::Fraco;
using gtk::Objeto;

namespace {

// Esquema dos ativos embutidos: "quorvel-app://app/index.html".
constexpr const char* esquema_embutido = "quorvel-app";

std::string texto_do_erro(GError* erro) {
  return erro ? erro->message : "erro desconhecido";
}

}  // namespace

struct PedidoDeJanela::Nativo {
  WebKitWebView* pedinte = nullptr;
  WebKitWebView* criado = nullptr;
};

struct Janela::Nativa {
  std::string rotulo;
  Objeto<GtkWindow> janela;
  Objeto<WebKitWebView> webview;
  ConfiguracaoDeJanela configuracao;
  Conexoes conexoes;
};

struct App::Nucleo {
  ConfiguracaoDoApp configuracao;
  std::function<std::expected<void, Erro>(App&)> inicio;
  Objeto<GtkApplication> aplicacao;
  std::map<std::string, std::shared_ptr<Janela::Nativa>, std::less<>> janelas;
  bool iniciado = false;
};

namespace {

std::shared_ptr<App::Nucleo> nucleo_do_processo;

// Trabalho postado no laço principal; o destroy notify libera a closure mesmo se o laço acabar.
struct Postagem {
  std::function<void()> trabalho;
};

void postar(std::function<void()> trabalho) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer dados) -> gboolean {
        static_cast<Postagem*>(dados)->trabalho();
        return G_SOURCE_REMOVE;
      },
      new Postagem{std::move(trabalho)},
      +[](gpointer dados) { delete static_cast<Postagem*>(dados); });
}

void servir_ativo(WebKitURISchemeRequest* pedido, App::Nucleo& nucleo) {
  std::string caminho = webkit_uri_scheme_request_get_path(pedido);
  if (caminho.empty() || caminho == "/") caminho = "/index.html";
  for (const auto& ativo : nucleo.configuracao.ativos) {
    if (ativo.caminho != caminho) continue;
    auto bytes = Objeto<GInputStream>::adotar(g_memory_input_stream_new_from_data(
        ativo.bytes.data(), static_cast<gssize>(ativo.bytes.size()), nullptr));
    webkit_uri_scheme_request_finish(pedido, bytes.get(), static_cast<gint64>(ativo.bytes.size()),
                                     ativo.tipo.c_str());
    return;
  }
  g_autoptr(GError) erro =
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "ativo inexistente");
  webkit_uri_scheme_request_finish_error(pedido, erro);
}

void registrar_esquema(App::Nucleo& nucleo) {
  static bool registrado = false;
  if (registrado) return;
  registrado = true;
  webkit_web_context_register_uri_scheme(
      webkit_web_context_get_default(), esquema_embutido,
      +[](WebKitURISchemeRequest* pedido, gpointer dados) {
        servir_ativo(pedido, *static_cast<App::Nucleo*>(dados));
      },
      &nucleo, nullptr);
}

// Ações de edição agem sobre o webview da janela.
void adicionar_acoes_da_janela(GtkApplicationWindow* janela, WebKitWebView* webview) {
  struct Edicao {
    const char* acao;
    const char* comando;
  };
  static constexpr Edicao edicoes[] = {
      {"desfazer", WEBKIT_EDITING_COMMAND_UNDO},
      {"refazer", WEBKIT_EDITING_COMMAND_REDO},
      {"recortar", WEBKIT_EDITING_COMMAND_CUT},
      {"copiar", WEBKIT_EDITING_COMMAND_COPY},
      {"colar", WEBKIT_EDITING_COMMAND_PASTE},
      {"selecionar-tudo", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  for (const auto& edicao : edicoes) {
    auto acao = Objeto<GSimpleAction>::adotar(g_simple_action_new(edicao.acao, nullptr));
    // Referência fraca: as ações sobrevivem à janela, e uma forte manteria o webview (e o
    // processo da página) vivo depois de fechar.
    gtk::Sinal<void(GSimpleAction*, GVariant*)>::conectar(
        acao.get(), "activate",
        [webview = Fraco<WebKitWebView>(webview), comando = edicao.comando](GSimpleAction*,
                                                                            GVariant*) {
          if (auto vivo = webview.obter())
            webkit_web_view_execute_editing_command(vivo.get(), comando);
        });
    g_action_map_add_action(G_ACTION_MAP(janela), G_ACTION(acao.get()));
  }
  auto adicionar = [&](const char* nome, auto funcao) {
    auto acao = Objeto<GSimpleAction>::adotar(g_simple_action_new(nome, nullptr));
    gtk::Sinal<void(GSimpleAction*, GVariant*)>::conectar(
        acao.get(), "activate",
        [janela = Fraco<GtkWindow>(GTK_WINDOW(janela)), funcao](GSimpleAction*, GVariant*) {
          if (auto viva = janela.obter()) funcao(viva.get());
        });
    g_action_map_add_action(G_ACTION_MAP(janela), G_ACTION(acao.get()));
  };
  adicionar("tela-cheia", [](GtkWindow* w) {
    gtk_window_is_fullscreen(w) ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
  });
  adicionar("minimizar", [](GtkWindow* w) { gtk_window_minimize(w); });
  adicionar("fechar", [](GtkWindow* w) { gtk_window_close(w); });
}

GMenuModel* menu_padrao(const ConfiguracaoDoApp& configuracao) {
  GMenu* barra = g_menu_new();
  auto submenu = [&](const char* titulo,
                     std::initializer_list<std::pair<const char*, const char*>> itens) {
    g_autoptr(GMenu) menu = g_menu_new();
    for (auto [rotulo, acao] : itens) g_menu_append(menu, rotulo, acao);
    g_menu_append_submenu(barra, titulo, G_MENU_MODEL(menu));
  };
  std::string sobre = "Sobre a " + configuracao.nome;
  submenu(configuracao.nome.c_str(), {{sobre.c_str(), "app.sobre"}, {"Sair", "app.sair"}});
  submenu("Editar", {{"Desfazer", "win.desfazer"},
                     {"Refazer", "win.refazer"},
                     {"Recortar", "win.recortar"},
                     {"Copiar", "win.copiar"},
                     {"Colar", "win.colar"},
                     {"Selecionar tudo", "win.selecionar-tudo"}});
  submenu("Exibir", {{"Tela cheia", "win.tela-cheia"}});
  submenu("Janela", {{"Minimizar", "win.minimizar"}, {"Fechar", "win.fechar"}});
  submenu("Ajuda", {{sobre.c_str(), "app.sobre"}});
  return G_MENU_MODEL(barra);
}

void instalar_menu(App::Nucleo& nucleo) {
  GtkApplication* aplicacao = nucleo.aplicacao.get();
  auto adicionar = [&](const char* nome, auto funcao) {
    auto acao = Objeto<GSimpleAction>::adotar(g_simple_action_new(nome, nullptr));
    gtk::Sinal<void(GSimpleAction*, GVariant*)>::conectar(
        acao.get(), "activate", [funcao](GSimpleAction*, GVariant*) { funcao(); });
    g_action_map_add_action(G_ACTION_MAP(aplicacao), G_ACTION(acao.get()));
  };
  adicionar("sobre", [&nucleo] {
    GtkWindow* pai = gtk_application_get_active_window(nucleo.aplicacao.get());
    // Só nome e versão: sem linhas de copyright nem de autores.
    auto logo =
        Objeto<GdkTexture>::adotar(gdk_texture_new_from_resource("/app/quorvel/desktop/logo.png"));
    gtk_show_about_dialog(pai, "program-name", nucleo.configuracao.nome.c_str(), "version",
                          nucleo.configuracao.versao.c_str(), "logo", logo.get(), nullptr);
  });
  adicionar("sair", [&nucleo] { g_application_quit(G_APPLICATION(nucleo.aplicacao.get())); });

  struct Atalho {
    const char* acao;
    std::initializer_list<const char*> teclas;
  };
  const Atalho atalhos[] = {
      {"app.sair", {"<Control>q"}},      {"win.fechar", {"<Control>w"}},
      {"win.minimizar", {"<Control>m"}}, {"win.tela-cheia", {"F11"}},
      {"win.desfazer", {"<Control>z"}},  {"win.refazer", {"<Control><Shift>z"}},
      {"win.recortar", {"<Control>x"}},  {"win.copiar", {"<Control>c"}},
      {"win.colar", {"<Control>v"}},     {"win.selecionar-tudo", {"<Control>a"}},
  };
  for (const auto& atalho : atalhos) {
    std::vector<const char*> teclas(atalho.teclas);
    teclas.push_back(nullptr);
    gtk_application_set_accels_for_action(aplicacao, atalho.acao, teclas.data());
  }
  g_autoptr(GMenuModel) menu = menu_padrao(nucleo.configuracao);
  gtk_application_set_menubar(aplicacao, menu);
}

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

}  // namespace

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
  if (g_main_context_is_owner(g_main_context_default())) return funcao(webview.get());
  postar([webview, funcao = std::move(funcao)] { funcao(webview.get()); });
}

void App::no_laco_principal(std::function<void(App&)> trabalho) const {
  postar([nucleo = nucleo_, trabalho = std::move(trabalho)] {
    App app(nucleo);
    trabalho(app);
  });
}

bool App::abrir_externamente(const std::string& endereco) const {
  g_autoptr(GError) erro = nullptr;
  return g_app_info_launch_default_for_uri(endereco.c_str(), nullptr, &erro);
}

namespace {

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
  adicionar_acoes_da_janela(janela, webview.get());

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
          std::string endereco = std::string(esquema_embutido) + "://app/" + inicial.caminho;
          webkit_web_view_load_uri(webview.get(), endereco.c_str());
        }
      },
      nativa->configuracao.inicial);
  gtk_window_present(GTK_WINDOW(janela));
  return Janela(nativa);
}

}  // namespace

std::expected<Janela, Erro> App::criar_janela(ConfiguracaoDeJanela configuracao) {
  registrar_esquema(*nucleo_);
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

std::optional<std::filesystem::path> App::diretorio_de_recursos() const {
  // Instalado: <prefixo>/bin/quorvel-desktop e <prefixo>/share/quorvel-desktop.
  char executavel[PATH_MAX];
  auto n = ::readlink("/proc/self/exe", executavel, sizeof executavel);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof executavel) return std::nullopt;
  std::filesystem::path caminho(std::string(executavel, static_cast<std::size_t>(n)));
  return caminho.parent_path() / ".." / "share" / "quorvel-desktop";
}

std::optional<std::filesystem::path> App::diretorio_de_dados() const {
  return plataforma::diretorio_de_dados(nucleo_->configuracao.identificador);
}

std::expected<std::string, Erro> analisar_endereco(const std::string& endereco) {
  g_autoptr(GError) erro = nullptr;
  g_autoptr(GUri) uri = g_uri_parse(endereco.c_str(), G_URI_FLAGS_ENCODED, &erro);
  if (!uri) return std::unexpected(Erro{texto_do_erro(erro)});
  g_autofree char* texto = g_uri_to_string(uri);
  return std::string(texto);
}

int executar(ConfiguracaoDoApp configuracao,
             std::function<std::expected<void, Erro>(App&)> inicio) {
  gtk::contornar_dmabuf_da_nvidia();
  // Nome de programa sem pontos: o GTK monta caminhos de objeto do D-Bus com ele (e um caminho
  // com "." é inválido). A classe da janela vem do identificador logo depois do gtk_init.
  g_set_prgname("quorvel-desktop");
  // Registro explícito: numa biblioteca estática o construtor automático seria descartado.
  quorvel_recursos_register_resource();
  if (!gtk_init_check()) {
    std::fprintf(stderr, "erro ao iniciar a Quorvel desktop: não foi possível abrir o display\n");
    return 101;
  }
  // Classe da janela no X11 = identificador: casa com o StartupWMClass do arquivo .desktop, e o
  // painel agrupa as janelas sob o ícone certo. No Wayland o app_id já é o identificador.
#ifdef GDK_WINDOWING_X11
  if (GdkDisplay* tela = gdk_display_get_default(); GDK_IS_X11_DISPLAY(tela)) {
    gdk_x11_display_set_program_class(tela, configuracao.identificador.c_str());
  }
#endif
  auto nucleo = std::make_shared<App::Nucleo>();
  nucleo->configuracao = std::move(configuracao);
  nucleo->inicio = std::move(inicio);
  // NON_UNIQUE: um segundo início é outro processo, e a porta decide o que ele faz; sem isso o
  // D-Bus entregaria o segundo início ao primeiro.
  nucleo->aplicacao = Objeto<GtkApplication>::adotar(
      gtk_application_new(nucleo->configuracao.identificador.c_str(), G_APPLICATION_NON_UNIQUE));
  nucleo_do_processo = nucleo;
  g_set_application_name(nucleo->configuracao.nome.c_str());
  gtk_window_set_default_icon_name(nucleo->configuracao.identificador.c_str());

  Conexoes conexoes;
  conexoes.conectar<void(GApplication*)>(
      nucleo->aplicacao.get(), "startup", [&nucleo](GApplication*) {
        gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                         "/app/quorvel/desktop/icones");
        instalar_menu(*nucleo);
      });
  conexoes.conectar<void(GApplication*)>(
      nucleo->aplicacao.get(), "activate", [&nucleo](GApplication*) {
        if (nucleo->iniciado) return;
        nucleo->iniciado = true;
        App app(nucleo);
        if (auto resultado = nucleo->inicio(app); !resultado) {
          // Fatal: relatório com o texto do erro, nenhuma janela fica, status 101.
          std::fprintf(stderr, "erro ao iniciar a Quorvel desktop: %s\n",
                       resultado.error().mensagem.c_str());
          std::fflush(stderr);
          std::_Exit(101);
        }
      });
  // Janela fechada sai do registro, e com ela as nossas referências à janela e ao webview. O
  // "destroy" não serve: no GTK 4 ele só vem quando a última referência cai, e a nossa é uma.
  conexoes.conectar<void(GtkApplication*, GtkWindow*)>(
      nucleo->aplicacao.get(), "window-removed", [&nucleo](GtkApplication*, GtkWindow* janela) {
        std::erase_if(nucleo->janelas,
                      [janela](const auto& par) { return par.second->janela.get() == janela; });
      });
  int status = g_application_run(G_APPLICATION(nucleo->aplicacao.get()), 0, nullptr);
  nucleo->janelas.clear();
  nucleo_do_processo.reset();
  return status;
}

}  // namespace plataforma
