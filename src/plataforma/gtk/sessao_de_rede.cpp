// A sessão de rede do app: cookies, armazenamento local, IndexedDB e cache do motor web nos
// diretórios que o app escolheu e conferiu. Deixados ao padrão, o WebKit usa pastas que ninguém
// verificou, e um XDG_DATA_HOME quebrado derruba o processo da página (o sandbox não acha o
// caminho).

#include <system_error>

#include "plataforma/gtk/interno.hpp"
#include "plataforma/xdg.hpp"

namespace plataforma::gtk {

namespace {

// Onde o WebKit guardava os dados antes (o padrão dele: pasta de dados + nome do programa).
// Na primeira vez nos diretórios novos, os dados vêm junto: a página não perde o que guardou.
void trazer_dados_antigos(const std::filesystem::path& novos) {
  auto antigos = diretorio_de_dados(g_get_prgname());
  std::error_code erro;
  if (!antigos || !std::filesystem::is_directory(*antigos, erro)) return;
  if (!std::filesystem::is_empty(novos, erro) || erro) return;
  for (const auto& entrada : std::filesystem::directory_iterator(*antigos, erro)) {
    std::filesystem::rename(entrada.path(), novos / entrada.path().filename(), erro);
  }
}

}  // namespace

std::expected<void, Erro> criar_sessao_de_rede(App::Nucleo& nucleo) {
  auto diretorios = diretorios_do_motor(nucleo.configuracao.identificador);
  if (!diretorios) return std::unexpected(Erro{diretorios.error()});
  trazer_dados_antigos(diretorios->dados);
  nucleo.sessao = Objeto<WebKitNetworkSession>::adotar(
      webkit_network_session_new(diretorios->dados.c_str(), diretorios->cache.c_str()));
  return {};
}

}  // namespace plataforma::gtk
