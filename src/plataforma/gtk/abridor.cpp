// O abridor do sistema: o programa padrão do usuário para um endereço (navegador, e-mail,
// gerenciador de pastas), lançado com os sinais e o ambiente de um programa novo.

#include <gio/gdesktopappinfo.h>

#include <future>
#include <memory>

#include "plataforma/gtk/ambiente_do_app.hpp"
#include "plataforma/gtk/interno.hpp"
#include "plataforma/limite_de_descritores.hpp"
#include "plataforma/sinais.hpp"

namespace plataforma {

namespace gtk {

namespace {

// No filho, entre o fork e o exec: o programa lançado não herda a máscara da thread que o
// lançou (os trabalhadores do servidor bloqueiam sinais) nem sinais ignorados pelo app, e volta
// ao limite de descritores com que o app começou.
void como_programa_novo(gpointer) {
  restaurar_sinais_no_filho();
  restaurar_limite_de_descritores_no_filho();
}

// O programa que o usuário escolheu para o endereço: pelo esquema, ou pelo tipo do arquivo.
Objeto<GAppInfo> programa_para(const char* endereco) {
  g_autofree char* esquema = g_uri_parse_scheme(endereco);
  if (!esquema) return {};
  if (g_str_equal(esquema, "file")) {
    auto arquivo = Objeto<GFile>::adotar(g_file_new_for_uri(endereco));
    return Objeto<GAppInfo>::adotar(g_file_query_default_handler(arquivo.get(), nullptr, nullptr));
  }
  return Objeto<GAppInfo>::adotar(g_app_info_get_default_for_uri_scheme(esquema));
}

// Contexto do lançamento: o do display (ativação e aviso de início), sem as variáveis que o
// app pôs só para si.
Objeto<GAppLaunchContext> contexto_de_lancamento() {
  GdkDisplay* tela = gdk_display_get_default();
  auto contexto = Objeto<GAppLaunchContext>::adotar(
      tela ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(tela))
           : g_app_launch_context_new());
  for (const char* variavel : variaveis_do_app()) {
    g_app_launch_context_unsetenv(contexto.get(), variavel);
  }
  return contexto;
}

}  // namespace

bool lancar(const std::string& endereco) {
  auto contexto = contexto_de_lancamento();
  g_autoptr(GError) erro = nullptr;
  auto programa = programa_para(endereco.c_str());
  if (programa && G_IS_DESKTOP_APP_INFO(programa.get())) {
    GList lista{const_cast<char*>(endereco.c_str()), nullptr, nullptr};
    return g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(programa.get()), &lista, contexto.get(), G_SPAWN_SEARCH_PATH,
        como_programa_novo, nullptr, nullptr, nullptr, &erro);
  }
  // Sem programa conhecido aqui (portal de um sandbox, por exemplo): o caminho do GIO.
  return g_app_info_launch_default_for_uri(endereco.c_str(), contexto.get(), &erro);
}

}  // namespace gtk

bool App::abrir_externamente(const std::string& endereco) const {
  if (gtk::na_thread_principal()) return gtk::lancar(endereco);
  // De uma thread de trabalho (o login): o lançamento vai para o laço principal, com o contexto
  // de lançamento do display (ativação e foco no Wayland), e esta thread espera o resultado. O
  // laço principal nunca espera um trabalhador, então isso não trava.
  auto resultado = std::make_shared<std::promise<bool>>();
  auto futuro = resultado->get_future();
  gtk::postar([endereco, resultado] { resultado->set_value(gtk::lancar(endereco)); });
  return futuro.get();
}

}  // namespace plataforma
