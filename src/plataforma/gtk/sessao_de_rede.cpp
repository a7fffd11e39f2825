// A sessão de rede do app: armazenamento local, IndexedDB, cookies e cache do motor web nos
// diretórios que o app escolheu e conferiu. Deixados ao padrão, o WebKit usa pastas que ninguém
// verificou, e um XDG_DATA_HOME quebrado derruba o processo da página (o sandbox não acha o
// caminho).

#include "plataforma/gtk/interno.hpp"
#include "plataforma/xdg.hpp"

namespace plataforma::gtk {

std::expected<void, Erro> criar_sessao_de_rede(App::Nucleo& nucleo) {
  // Antes, o WebKit guardava os dados no padrão dele: pasta de dados + nome do programa.
  auto diretorios =
      diretorios_do_motor(nucleo.configuracao.identificador, diretorio_de_dados(g_get_prgname()));
  if (!diretorios) return std::unexpected(Erro{diretorios.error()});
  nucleo.sessao = Objeto<WebKitNetworkSession>::adotar(
      webkit_network_session_new(diretorios->dados.c_str(), diretorios->cache.c_str()));
  // Sem isto, os cookies ficam só na memória e um "lembrar de mim" em cookie some a cada
  // reinício. Os persistentes (com max-age ou expires) vão para o SQLite do motor, junto dos
  // outros dados da página; os de sessão continuam morrendo com o app.
  auto cookies = diretorios->dados / "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_network_session_get_cookie_manager(nucleo.sessao.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return {};
}

}  // namespace plataforma::gtk
