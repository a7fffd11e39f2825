// Menus: a barra do app (Quorvel, Editar, Exibir, Janela, Ajuda), os atalhos do app e as
// ações de cada janela.

#include <initializer_list>
#include <utility>
#include <vector>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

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

}  // namespace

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

}  // namespace plataforma::gtk
