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

namespace {

// O webview de cada janela fica guardado nela: as ações da tabela recebem só a janela.
constexpr const char* chave_do_webview = "quorvel-webview";
constexpr const char* chave_da_pagina_inicial = "quorvel-pagina-inicial";

WebKitWebView* webview_da(gpointer janela) {
  return WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(janela), chave_do_webview));
}

struct Edicao {
  const char* acao;
  const char* comando;
};
constexpr Edicao edicoes[] = {
    {"desfazer", WEBKIT_EDITING_COMMAND_UNDO},
    {"refazer", WEBKIT_EDITING_COMMAND_REDO},
    {"recortar", WEBKIT_EDITING_COMMAND_CUT},
    {"copiar", WEBKIT_EDITING_COMMAND_COPY},
    {"colar", WEBKIT_EDITING_COMMAND_PASTE},
    {"selecionar-tudo", WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

void editar(GSimpleAction* acao, GVariant*, gpointer janela) {
  const char* nome = g_action_get_name(G_ACTION(acao));
  for (const auto& edicao : edicoes) {
    if (g_str_equal(edicao.acao, nome)) {
      webkit_web_view_execute_editing_command(webview_da(janela), edicao.comando);
    }
  }
}

void alternar_tela_cheia(GSimpleAction*, GVariant*, gpointer dados) {
  auto* janela = GTK_WINDOW(dados);
  gtk_window_is_fullscreen(janela) ? gtk_window_unfullscreen(janela)
                                   : gtk_window_fullscreen(janela);
}

void minimizar(GSimpleAction*, GVariant*, gpointer janela) {
  gtk_window_minimize(GTK_WINDOW(janela));
}

void fechar(GSimpleAction*, GVariant*, gpointer janela) {
  gtk_window_close(GTK_WINDOW(janela));
}

void recarregar(GSimpleAction*, GVariant*, gpointer janela) {
  webkit_web_view_reload(webview_da(janela));
}

void voltar(GSimpleAction*, GVariant*, gpointer janela) {
  webkit_web_view_go_back(webview_da(janela));
}

void avancar(GSimpleAction*, GVariant*, gpointer janela) {
  webkit_web_view_go_forward(webview_da(janela));
}

void mudar_zoom(gpointer janela, int direcao) {
  auto* webview = webview_da(janela);
  webkit_web_view_set_zoom_level(webview,
                                 proximo_zoom(webkit_web_view_get_zoom_level(webview), direcao));
}

void aumentar(GSimpleAction*, GVariant*, gpointer janela) {
  mudar_zoom(janela, +1);
}

void diminuir(GSimpleAction*, GVariant*, gpointer janela) {
  mudar_zoom(janela, -1);
}

void tamanho_normal(GSimpleAction*, GVariant*, gpointer janela) {
  webkit_web_view_set_zoom_level(webview_da(janela), 1.0);
}

// A página da janela, pelo diálogo do sistema preso a ela (o caminho dos relatórios).
void imprimir_pagina(GSimpleAction*, GVariant*, gpointer dados) {
  auto* janela = GTK_WINDOW(dados);
  imprimir(webview_da(janela), janela, [fraca = Fraco<GtkWindow>(janela)](const std::string& erro) {
    if (auto viva = fraca.obter()) avisar(viva.get(), "Não foi possível imprimir", erro);
  });
}

void ir_para_o_inicio(GSimpleAction*, GVariant*, gpointer janela) {
  auto* inicial =
      static_cast<const char*>(g_object_get_data(G_OBJECT(janela), chave_da_pagina_inicial));
  if (inicial) webkit_web_view_load_uri(webview_da(janela), inicial);
}

constexpr GActionEntry acoes_da_janela[] = {
    entrada_de_acao("desfazer", editar),
    entrada_de_acao("refazer", editar),
    entrada_de_acao("recortar", editar),
    entrada_de_acao("copiar", editar),
    entrada_de_acao("colar", editar),
    entrada_de_acao("selecionar-tudo", editar),
    entrada_de_acao("tela-cheia", alternar_tela_cheia),
    entrada_de_acao("minimizar", minimizar),
    entrada_de_acao("fechar", fechar),
    entrada_de_acao("recarregar", recarregar),
    entrada_de_acao("voltar", voltar),
    entrada_de_acao("avancar", avancar),
    entrada_de_acao("aumentar", aumentar),
    entrada_de_acao("diminuir", diminuir),
    entrada_de_acao("tamanho-normal", tamanho_normal),
    entrada_de_acao("imprimir", imprimir_pagina),
};

// Só a janela que tem página inicial (a principal) ganha a ação; nas outras o item do menu fica
// apagado.
constexpr GActionEntry acao_da_pagina_inicial[] = {
    entrada_de_acao("pagina-inicial", ir_para_o_inicio),
};

void sobre(GSimpleAction*, GVariant*, gpointer dados) {
  auto& nucleo = *static_cast<App::Nucleo*>(dados);
  GtkWindow* pai = gtk_application_get_active_window(nucleo.aplicacao.get());
  // Só nome e versão: sem linhas de copyright nem de autores.
  auto logo =
      Objeto<GdkTexture>::adotar(gdk_texture_new_from_resource("/app/quorvel/desktop/logo.png"));
  gtk_show_about_dialog(pai, "program-name", nucleo.configuracao.nome.c_str(), "version",
                        nucleo.configuracao.versao.c_str(), "logo", logo.get(), nullptr);
}

void sair(GSimpleAction*, GVariant*, gpointer nucleo) {
  sair_do_app(*static_cast<App::Nucleo*>(nucleo));
}

constexpr GActionEntry acoes_do_app[] = {
    entrada_de_acao("sobre", sobre),
    entrada_de_acao("sair", sair),
};

}  // namespace

// As ações da tabela agem sobre a janela e o webview guardado nela; o webview é filho da
// janela e não vive mais que ela, e as ações só chegam pela janela.
void adicionar_acoes_da_janela(GtkApplicationWindow* janela, WebKitWebView* webview,
                               const std::optional<std::string>& pagina_inicial) {
  g_object_set_data(G_OBJECT(janela), chave_do_webview, webview);
  g_action_map_add_action_entries(G_ACTION_MAP(janela), acoes_da_janela,
                                  G_N_ELEMENTS(acoes_da_janela), janela);
  if (pagina_inicial) {
    g_object_set_data_full(G_OBJECT(janela), chave_da_pagina_inicial,
                           g_strdup(pagina_inicial->c_str()), g_free);
    g_action_map_add_action_entries(G_ACTION_MAP(janela), acao_da_pagina_inicial,
                                    G_N_ELEMENTS(acao_da_pagina_inicial), janela);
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
  g_action_map_add_action_entries(G_ACTION_MAP(aplicacao), acoes_do_app, G_N_ELEMENTS(acoes_do_app),
                                  &nucleo);
  g_autoptr(GMenuModel) menu = menu_padrao(nucleo.configuracao);
  gtk_application_set_menubar(aplicacao, menu);
}

}  // namespace plataforma::gtk
