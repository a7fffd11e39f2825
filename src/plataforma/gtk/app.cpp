// O app e o laço principal: partida do GTK, o corpo de início, o registro de janelas, a via
// para o laço principal, o abridor do sistema e os diretórios do app.

#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "plataforma/gtk/caminho_de_desenho.hpp"
#include "plataforma/gtk/contorno_dmabuf.hpp"
#include "plataforma/gtk/interno.hpp"
#include "plataforma/xdg.hpp"

// Gerado pelo glib-compile-resources (ícones embutidos).
extern "C" void quorvel_recursos_register_resource(void);

namespace plataforma {

namespace gtk {

std::shared_ptr<App::Nucleo> nucleo_do_processo;

namespace {

// Trabalho para o laço principal; o destroy notify da fonte libera a closure mesmo se o laço
// acabar antes de rodá-la.
struct Postagem {
  std::function<void()> trabalho;
};

gboolean rodar_postagem(gpointer dados) {
  static_cast<Postagem*>(dados)->trabalho();
  return G_SOURCE_REMOVE;
}

void liberar_postagem(gpointer dados) {
  delete static_cast<Postagem*>(dados);
}

}  // namespace

void postar(std::function<void()> trabalho) {
  g_idle_add_full(G_PRIORITY_DEFAULT, rodar_postagem, new Postagem{std::move(trabalho)},
                  liberar_postagem);
}

void postar_depois(std::chrono::milliseconds atraso, std::function<void()> trabalho) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(atraso.count()), rodar_postagem,
                     new Postagem{std::move(trabalho)}, liberar_postagem);
}

}  // namespace gtk

using gtk::Conexoes;
using gtk::Objeto;

void App::no_laco_principal(std::function<void(App&)> trabalho) const {
  gtk::postar([nucleo = nucleo_, trabalho = std::move(trabalho)] {
    App app(nucleo);
    trabalho(app);
  });
}

void App::depois(std::chrono::milliseconds atraso, std::function<void(App&)> trabalho) const {
  gtk::postar_depois(atraso, [nucleo = nucleo_, trabalho = std::move(trabalho)] {
    App app(nucleo);
    trabalho(app);
  });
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
  if (!uri) return std::unexpected(Erro{gtk::texto_do_erro(erro)});
  g_autofree char* texto = g_uri_to_string(uri);
  return std::string(texto);
}

int executar(ConfiguracaoDoApp configuracao,
             std::function<std::expected<void, Erro>(App&)> inicio) {
  ignorar_diretorios_xdg_invalidos();
  gtk::contornar_dmabuf_da_nvidia();
  gtk::preparar_caminho_de_desenho();
  // Nome de programa sem pontos: o GTK monta caminhos de objeto do D-Bus com ele (e um caminho
  // com "." é inválido). No X11 ele é também a classe da janela (WM_CLASS), que o StartupWMClass
  // do arquivo .desktop repete; a API do X11 que a trocava é obsoleta desde o GTK 4.18, sem
  // substituta. No Wayland o app_id é o identificador.
  g_set_prgname("quorvel-desktop");
  // Registro explícito: numa biblioteca estática o construtor automático seria descartado.
  quorvel_recursos_register_resource();
  if (!gtk_init_check()) {
    std::fprintf(stderr, "erro ao iniciar a Quorvel desktop: não foi possível abrir o display\n");
    return 101;
  }
  gtk::escolher_caminho_de_desenho();
  auto nucleo = std::make_shared<App::Nucleo>();
  nucleo->configuracao = std::move(configuracao);
  nucleo->inicio = std::move(inicio);
  if (auto sessao = gtk::criar_sessao_de_rede(*nucleo); !sessao) {
    std::fprintf(stderr, "erro ao iniciar a Quorvel desktop: %s\n",
                 sessao.error().mensagem.c_str());
    return 101;
  }
  gtk::ligar_downloads(nucleo->sessao.get());
  gtk::ligar_contexto_web(nucleo->configuracao);
  // NON_UNIQUE: um segundo início é outro processo, e a porta decide o que ele faz; sem isso o
  // D-Bus entregaria o segundo início ao primeiro.
  nucleo->aplicacao = Objeto<GtkApplication>::adotar(
      gtk_application_new(nucleo->configuracao.identificador.c_str(), G_APPLICATION_NON_UNIQUE));
  gtk::nucleo_do_processo = nucleo;
  g_set_application_name(nucleo->configuracao.nome.c_str());
  gtk_window_set_default_icon_name(nucleo->configuracao.identificador.c_str());

  Conexoes conexoes;
  conexoes.conectar<void(GApplication*)>(
      nucleo->aplicacao.get(), "startup", [&nucleo](GApplication*) {
        gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                         "/app/quorvel/desktop/icones");
        gtk::instalar_menu(*nucleo);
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
  gtk::nucleo_do_processo.reset();
  return status;
}

}  // namespace plataforma
