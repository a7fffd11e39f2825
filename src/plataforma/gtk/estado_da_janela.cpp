// O estado das janelas: maximizada e zoom na criação, o estado ao fechar e os arquivos de estado
// do app.

#include "plataforma/gtk/estado_da_janela.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <cerrno>

#include "plataforma/arquivo_pequeno.hpp"
#include "plataforma/xdg.hpp"

namespace plataforma {

namespace {

// Um arquivo de estado tem poucas linhas; bem mais que isso não é dele (e um link para
// /dev/zero não prende o início).
constexpr std::size_t maior_arquivo_de_estado = 4096;

// A altura da barra de menus na largura dada: o que a janela tem a mais que a página.
int altura_da_barra(GtkWidget* barra, int largura) {
  int altura = 0;
  gtk_widget_measure(barra, GTK_ORIENTATION_VERTICAL, largura, nullptr, &altura, nullptr, nullptr);
  return altura;
}

// A área de trabalho da tela (sem painéis, no X11; no Wayland o compositor não conta: a tela
// toda), da primeira tela: a janela ainda não tem uma.
std::optional<GdkRectangle> area_de_trabalho() {
  auto* telas = gdk_display_get_monitors(gdk_display_get_default());
  auto tela = gtk::Objeto<GdkMonitor>::adotar(GDK_MONITOR(g_list_model_get_item(telas, 0)));
  if (!tela) return std::nullopt;
  GdkRectangle area{};
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_MONITOR(tela.get())) {
    // A API do X11 está obsoleta desde o GTK 4.18, sem substituta: é a única que dá a área sem
    // os painéis.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_x11_monitor_get_workarea(tela.get(), &area);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return area;
  }
#endif
  gdk_monitor_get_geometry(tela.get(), &area);
  return area;
}

// A página que cabe na área de trabalho com a barra em cima; o mínimo da página também (um
// mínimo maior que a tela empurraria a janela para fora dela).
Tamanho caber_na_tela(Janela::Nativa& nativa) {
  auto pagina = nativa.configuracao.tamanho;
  auto area = area_de_trabalho();
  if (!area || area->width <= 0 || area->height <= 0) return pagina;
  int barra = altura_da_barra(nativa.barra, std::min(pagina.largura, area->width));
  Tamanho cabe{area->width, std::max(1, area->height - barra)};
  auto* webview = GTK_WIDGET(nativa.webview.get());
  if (auto minimo = nativa.configuracao.tamanho_minimo) {
    gtk_widget_set_size_request(webview, std::min(minimo->largura, cabe.largura),
                                std::min(minimo->altura, cabe.altura));
  }
  Tamanho na_tela{std::min(pagina.largura, cabe.largura), std::min(pagina.altura, cabe.altura)};
  gtk_window_set_default_size(nativa.janela.get(), na_tela.largura, na_tela.altura + barra);
  return na_tela;
}

// `na_tela`: o tamanho com que a página nasceu. Se o usuário não mexeu nele, o que volta é o
// pedido (o lembrado), e não o reduzido à tela.
EstadoDeJanela estado_de(const Janela::Nativa& nativa, Tamanho na_tela) {
  auto* janela = nativa.janela.get();
  // O tamanho padrão acompanha o usuário, menos quando maximizada ou em tela cheia: é o tamanho
  // de fora do maximizado.
  int largura = 0;
  int altura = 0;
  gtk_window_get_default_size(janela, &largura, &altura);
  Tamanho pagina{largura, altura - altura_da_barra(nativa.barra, largura)};
  if (pagina.largura == na_tela.largura && pagina.altura == na_tela.altura) {
    pagina = nativa.configuracao.tamanho;
  }
  return {.pagina = pagina,
          .maximizada = gtk_window_is_fullscreen(janela) ? nativa.maximizada_fora_da_tela_cheia
                                                         : gtk_window_is_maximized(janela) != FALSE,
          .zoom = webkit_web_view_get_zoom_level(nativa.webview.get())};
}

std::optional<std::filesystem::path> arquivo_de_estado(const App::Nucleo& nucleo,
                                                       std::string_view nome) {
  auto diretorio = diretorio_de_estado(nucleo.configuracao.identificador);
  if (!diretorio) return std::nullopt;
  return *diretorio / nome;
}

}  // namespace

namespace gtk {

void ligar_estado_da_janela(const std::shared_ptr<Janela::Nativa>& nativa) {
  auto* janela = nativa->janela.get();
  const auto& configuracao = nativa->configuracao;
  if (configuracao.zoom != 1.0) {
    webkit_web_view_set_zoom_level(nativa->webview.get(), configuracao.zoom);
  }
  // Antes de apresentar: a janela já entra maximizada, com o tamanho padrão guardado para
  // quando sair do maximizado.
  if (configuracao.maximizada) gtk_window_maximize(janela);
  auto na_tela = caber_na_tela(*nativa);
  if (!configuracao.ao_fechar) return;
  auto contado = std::make_shared<bool>(false);
  auto contar = [fraca = std::weak_ptr<Janela::Nativa>(nativa), contado, na_tela] {
    auto forte = fraca.lock();
    if (!forte || *contado || !nucleo_do_processo) return;
    *contado = true;
    App app(nucleo_do_processo);
    forte->configuracao.ao_fechar(app, estado_de(*forte, na_tela));
  };
  nativa->conexoes.conectar<gboolean(GtkWindow*)>(janela, "close-request",
                                                  [contar](GtkWindow*) -> gboolean {
                                                    contar();
                                                    return FALSE;
                                                  });
  if (auto* aplicacao = gtk_window_get_application(janela)) {
    nativa->conexoes.conectar<void(GApplication*)>(aplicacao, "shutdown",
                                                   [contar](GApplication*) { contar(); });
  }
}

}  // namespace gtk

std::optional<std::string> App::ler_estado(std::string_view nome) const {
  auto arquivo = arquivo_de_estado(*nucleo_, nome);
  if (!arquivo) return std::nullopt;
  return ler_arquivo_pequeno(*arquivo, maior_arquivo_de_estado);
}

std::expected<void, Erro> App::guardar_estado(std::string_view nome,
                                              const std::string& conteudo) const {
  auto arquivo = arquivo_de_estado(*nucleo_, nome);
  if (!arquivo) return std::unexpected(Erro{"sem diretório de estado"});
  // O diretório só do usuário, como o dos dados; um que já exista fica como o usuário o deixou.
  if (g_mkdir_with_parents(arquivo->parent_path().c_str(), 0700) != 0) {
    return std::unexpected(Erro{g_strerror(errno)});
  }
  // Temporário no mesmo diretório, escrito inteiro (e sincronizado quando troca um arquivo que
  // existe) e renomeado por cima: quem lê vê o antigo ou o novo, nunca meio arquivo.
  g_autoptr(GError) erro = nullptr;
  if (!g_file_set_contents_full(arquivo->c_str(), conteudo.data(),
                                static_cast<gssize>(conteudo.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &erro)) {
    return std::unexpected(Erro{gtk::texto_do_erro(erro)});
  }
  return {};
}

}  // namespace plataforma
