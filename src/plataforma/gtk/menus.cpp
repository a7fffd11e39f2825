// Menus: a barra do app (Quorvel, Editar, Exibir, Janela, Ajuda), os atalhos do app e as
// ações de cada janela (edição, navegação, zoom, tela cheia, botões laterais do mouse).

#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

struct Atalho {
  const char* acao;
  const char* teclas;  // gatilhos no formato do GTK, separados por "|"; o primeiro vai no menu
  bool antes_da_pagina = false;
};

// A página recebe as teclas primeiro: o atalho só roda quando ela não tratou a tecla (o WebKit
// devolve ao GTK a tecla que a página não tratou). Alt+setas são a exceção: o WebKit dá as
// setas sempre por tratadas, e Voltar/Avançar nunca chegariam.
constexpr Atalho atalhos[] = {
    {"app.sair", "<Control>q"},
    {"win.fechar", "<Control>w"},
    {"win.minimizar", "<Control>m"},
    {"win.tela-cheia", "F11"},
    {"win.desfazer", "<Control>z"},
    {"win.refazer", "<Control><Shift>z"},
    {"win.recortar", "<Control>x"},
    {"win.copiar", "<Control>c"},
    {"win.colar", "<Control>v"},
    {"win.selecionar-tudo", "<Control>a"},
    {"win.buscar", "<Control>f"},
    {"win.buscar-proximo", "<Control>g|F3"},
    {"win.buscar-anterior", "<Control><Shift>g|<Shift>F3"},
    {"win.imprimir", "<Control>p"},
    // Os de navegação e zoom, como no navegador do GNOME.
    {"win.recarregar", "<Control>r|F5"},
    {"win.voltar", "<Alt>Left", true},
    {"win.avancar", "<Alt>Right", true},
    {"win.pagina-inicial", "<Alt>Home"},
    {"win.aumentar", "<Control>equal|<Control>plus|<Control>KP_Add"},
    {"win.diminuir", "<Control>minus|<Control>KP_Subtract"},
    {"win.tamanho-normal", "<Control>0|<Control>KP_0"},
};

// Item de menu com o atalho mostrado ao lado (o atalho em si mora no controlador da janela).
void acrescentar_item(GMenu* menu, const char* rotulo, const char* acao) {
  g_autoptr(GMenuItem) item = g_menu_item_new(rotulo, acao);
  for (const auto& atalho : atalhos) {
    if (g_str_equal(atalho.acao, acao)) {
      std::string primeiro(atalho.teclas);
      primeiro = primeiro.substr(0, primeiro.find('|'));
      g_menu_item_set_attribute(item, "accel", "s", primeiro.c_str());
    }
  }
  g_menu_append_item(menu, item);
}

GMenuModel* menu_padrao(const ConfiguracaoDoApp& configuracao) {
  GMenu* barra = g_menu_new();
  auto submenu = [&](const char* titulo,
                     std::initializer_list<std::pair<const char*, const char*>> itens) {
    g_autoptr(GMenu) menu = g_menu_new();
    for (auto [rotulo, acao] : itens) acrescentar_item(menu, rotulo, acao);
    g_menu_append_submenu(barra, titulo, G_MENU_MODEL(menu));
  };
  std::string sobre = "Sobre a " + configuracao.nome;
  submenu(configuracao.nome.c_str(),
          {{"Imprimir…", "win.imprimir"}, {sobre.c_str(), "app.sobre"}, {"Sair", "app.sair"}});
  submenu("Editar", {{"Desfazer", "win.desfazer"},
                     {"Refazer", "win.refazer"},
                     {"Recortar", "win.recortar"},
                     {"Copiar", "win.copiar"},
                     {"Colar", "win.colar"},
                     {"Selecionar tudo", "win.selecionar-tudo"},
                     {"Buscar…", "win.buscar"}});
  {
    // Exibir, em seções: navegação, zoom, tela cheia.
    g_autoptr(GMenu) exibir = g_menu_new();
    auto secao = [&](std::initializer_list<std::pair<const char*, const char*>> itens) {
      g_autoptr(GMenu) parte = g_menu_new();
      for (auto [rotulo, acao] : itens) acrescentar_item(parte, rotulo, acao);
      g_menu_append_section(exibir, nullptr, G_MENU_MODEL(parte));
    };
    secao({{"Recarregar", "win.recarregar"},
           {"Voltar", "win.voltar"},
           {"Avançar", "win.avancar"},
           {"Página inicial", "win.pagina-inicial"}});
    secao({{"Aumentar", "win.aumentar"},
           {"Diminuir", "win.diminuir"},
           {"Tamanho normal", "win.tamanho-normal"}});
    secao({{"Tela cheia", "win.tela-cheia"}});
    g_menu_append_submenu(barra, "Exibir", G_MENU_MODEL(exibir));
  }
  submenu("Janela", {{"Minimizar", "win.minimizar"}, {"Fechar", "win.fechar"}});
  submenu("Ajuda", {{sobre.c_str(), "app.sobre"}});
  return G_MENU_MODEL(barra);
}

void tirar_itens_proprios_do_motor(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> itens;
  for (GList* no = webkit_context_menu_get_items(menu); no; no = no->next) {
    itens.push_back(WEBKIT_CONTEXT_MENU_ITEM(no->data));
  }
  bool separador_antes = true;  // no começo, um separador também sobra
  WebKitContextMenuItem* ultimo = nullptr;
  for (auto* item : itens) {
    bool separador = webkit_context_menu_item_is_separator(item);
    if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM ||
        (separador && separador_antes)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    separador_antes = separador;
    ultimo = item;
  }
  if (ultimo && separador_antes) webkit_context_menu_remove(menu, ultimo);
}

}  // namespace

double proximo_zoom(double atual, int direcao) {
  if (direcao > 0) {
    for (double nivel : niveis_de_zoom) {
      if (nivel > atual + 0.001) return nivel;
    }
    return std::end(niveis_de_zoom)[-1];
  }
  for (auto it = std::rbegin(niveis_de_zoom); it != std::rend(niveis_de_zoom); ++it) {
    if (*it < atual - 0.001) return *it;
  }
  return niveis_de_zoom[0];
}

// Ações de edição e de navegação agem sobre o webview da janela.
void adicionar_acoes_da_janela(GtkApplicationWindow* janela, WebKitWebView* webview,
                               const std::optional<std::string>& pagina_inicial) {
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

  auto no_webview = [&](const char* nome, auto funcao) {
    auto acao = Objeto<GSimpleAction>::adotar(g_simple_action_new(nome, nullptr));
    gtk::Sinal<void(GSimpleAction*, GVariant*)>::conectar(
        acao.get(), "activate",
        [webview = Fraco<WebKitWebView>(webview), funcao](GSimpleAction*, GVariant*) {
          if (auto vivo = webview.obter()) funcao(vivo.get());
        });
    g_action_map_add_action(G_ACTION_MAP(janela), G_ACTION(acao.get()));
  };
  no_webview("recarregar", [](WebKitWebView* w) { webkit_web_view_reload(w); });
  no_webview("voltar", [](WebKitWebView* w) { webkit_web_view_go_back(w); });
  no_webview("avancar", [](WebKitWebView* w) { webkit_web_view_go_forward(w); });
  no_webview("aumentar", [](WebKitWebView* w) {
    webkit_web_view_set_zoom_level(w, proximo_zoom(webkit_web_view_get_zoom_level(w), +1));
  });
  no_webview("diminuir", [](WebKitWebView* w) {
    webkit_web_view_set_zoom_level(w, proximo_zoom(webkit_web_view_get_zoom_level(w), -1));
  });
  // A página da janela, pelo diálogo do sistema preso a ela (o caminho dos relatórios).
  adicionar("imprimir", [webview = Fraco<WebKitWebView>(webview)](GtkWindow* w) {
    auto vivo = webview.obter();
    if (!vivo) return;
    imprimir(vivo.get(), w, [janela = Fraco<GtkWindow>(w)](const std::string& erro) {
      if (auto viva = janela.obter()) avisar(viva.get(), "Não foi possível imprimir", erro);
    });
  });
  no_webview("tamanho-normal", [](WebKitWebView* w) { webkit_web_view_set_zoom_level(w, 1.0); });
  // Só a janela que tem página inicial (a principal) ganha a ação; nas outras o item do menu
  // fica apagado.
  if (pagina_inicial) {
    no_webview("pagina-inicial", [inicial = *pagina_inicial](WebKitWebView* w) {
      webkit_web_view_load_uri(w, inicial.c_str());
    });
  }

  // Os atalhos: um controlador depois da página (bolha) e um antes (captura), na janela.
  for (auto fase : {GTK_PHASE_BUBBLE, GTK_PHASE_CAPTURE}) {
    auto* controlador = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(controlador, fase);
    for (const auto& atalho : atalhos) {
      if (atalho.antes_da_pagina != (fase == GTK_PHASE_CAPTURE)) continue;
      gtk_shortcut_controller_add_shortcut(
          GTK_SHORTCUT_CONTROLLER(controlador),
          gtk_shortcut_new(gtk_shortcut_trigger_parse_string(atalho.teclas),
                           gtk_named_action_new(atalho.acao)));
    }
    gtk_widget_add_controller(GTK_WIDGET(janela), controlador);
  }

  // Fora do menu de contexto o "Copiar link com destaque": o endereço que ele gera é da origem
  // local, e não serve a ninguém fora do app. O WebKit o põe como item próprio (CUSTOM, sem ação
  // de estoque); o app não acrescenta nenhum, então sai todo item assim, e os separadores que
  // sobrarem sobrando.
  Sinal<gboolean(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*)>::conectar(
      webview, "context-menu", [](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*) {
        tirar_itens_proprios_do_motor(menu);
        return gboolean{FALSE};
      });
  // Botões laterais do mouse: 8 volta, 9 avança.
  auto* botoes = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(botoes), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(botoes), GTK_PHASE_CAPTURE);
  gtk::Sinal<void(GtkGestureClick*, int, double, double)>::conectar(
      botoes, "pressed",
      [webview = Fraco<WebKitWebView>(webview)](GtkGestureClick* gesto, int, double, double) {
        auto botao = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesto));
        auto vivo = webview.obter();
        if (!vivo || (botao != 8 && botao != 9)) return;
        botao == 8 ? webkit_web_view_go_back(vivo.get()) : webkit_web_view_go_forward(vivo.get());
        gtk_gesture_set_state(GTK_GESTURE(gesto), GTK_EVENT_SEQUENCE_CLAIMED);
      });
  gtk_widget_add_controller(GTK_WIDGET(janela), GTK_EVENT_CONTROLLER(botoes));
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
  adicionar("sair", [&nucleo] { sair_do_app(nucleo); });

  g_autoptr(GMenuModel) menu = menu_padrao(nucleo.configuracao);
  gtk_application_set_menubar(aplicacao, menu);
}

}  // namespace plataforma::gtk
