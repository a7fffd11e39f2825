// A janela principal não mostra um quadro vazio (o cinza do GTK, a página em branco) antes da
// página. Enquanto a janela não está na tela, o webview não tem tamanho e o motor não pinta: não
// há como ter a página pronta antes de mapear. Então a janela entra na tela transparente quando
// a primeira carga termina e fica opaca quando o primeiro quadro da página com ela na tela já
// saiu. Num desktop sem compositor (X11 puro) "transparente" é preto: ali a janela só entra na
// tela com a carga terminada, e o preto dura um ou dois quadros.

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

constexpr const char* classe_esperando = "quorvel-esperando";

// Dois requestAnimationFrame e uma volta do laço do motor: o segundo rAF só vem depois de o
// quadro anunciado pelo primeiro ter sido pintado e mandado para cá (com um só, a pintura às
// vezes chega depois da resposta). Roda num mundo de scripts isolado: a página não vê nem
// interfere.
constexpr const char* espera_do_quadro =
    "await new Promise(pronto => requestAnimationFrame(() => requestAnimationFrame(() => "
    "setTimeout(pronto))));";
constexpr const char* mundo_isolado = "quorvel-primeira-pintura";

// A janela sem fundo, sem sombra nem borda, e os filhos dela (a barra de título das decorações
// do cliente, no Wayland, e o conteúdo: barra de menus e webview) quase transparentes: o GTK não
// aplica opacidade à janela de nível superior, só aos filhos. Nunca 0: com 0 o GTK deixa de
// desenhar o webview, e com composição o motor espera esse desenho para pintar o quadro seguinte.
constexpr const char* estilo_esperando =
    "window.quorvel-esperando { background: none; }"
    "window.quorvel-esperando decoration { box-shadow: none; border-color: transparent; }"
    "window.quorvel-esperando > * { opacity: 0.004; }";

void instalar_estilo(GdkDisplay* tela) {
  if (g_object_get_data(G_OBJECT(tela), classe_esperando)) return;
  auto* provedor = gtk_css_provider_new();
#if GTK_CHECK_VERSION(4, 12, 0)
  gtk_css_provider_load_from_string(provedor, estilo_esperando);
#else
  gtk_css_provider_load_from_data(provedor, estilo_esperando, -1);  // obsoleta no 4.12
#endif
  gtk_style_context_add_provider_for_display(tela, GTK_STYLE_PROVIDER(provedor),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(tela), classe_esperando, provedor, g_object_unref);
}

struct Espera {
  std::weak_ptr<Janela::Nativa> nativa;
  bool apresentada = false;
  bool pediu_quadro = false;
  bool opaca = false;
};

void tornar_opaca(Espera& espera) {
  auto nativa = espera.nativa.lock();
  if (!nativa || espera.opaca) return;
  espera.opaca = true;
  auto* janela = nativa->janela.get();
  gtk_widget_remove_css_class(GTK_WIDGET(janela), classe_esperando);
  // Já na tela, ela fica onde está: apresentar de novo tiraria o foco de quem o usuário
  // escolheu nesse meio tempo.
  if (!espera.apresentada) gtk_window_present(janela);
  espera.apresentada = true;
}

void ao_quadro_pintado(GObject* webview, GAsyncResult* resultado, gpointer dados) {
  std::unique_ptr<std::shared_ptr<Espera>> espera(static_cast<std::shared_ptr<Espera>*>(dados));
  // Um erro (página que trocou no meio, script bloqueado) só adianta o fim da espera.
  g_autoptr(JSCValue) valor = webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(webview), resultado, nullptr);
  tornar_opaca(**espera);
}

}  // namespace

void aparecer_depois_da_pintura(const std::shared_ptr<Janela::Nativa>& nativa,
                                std::chrono::milliseconds prazo) {
  auto* janela = nativa->janela.get();
  instalar_estilo(gtk_widget_get_display(GTK_WIDGET(janela)));
  gtk_widget_add_css_class(GTK_WIDGET(janela), classe_esperando);
  // Sem compositor, transparente é preto: a janela só entra com a carga terminada.
  auto primeira_carga = gdk_display_is_composited(gtk_widget_get_display(GTK_WIDGET(janela)))
                            ? WEBKIT_LOAD_COMMITTED
                            : WEBKIT_LOAD_FINISHED;

  auto espera = std::make_shared<Espera>(Espera{.nativa = nativa});
  nativa->conexoes.conectar<void(WebKitWebView*, WebKitLoadEvent)>(
      nativa->webview.get(), "load-changed",
      [espera, primeira_carga](WebKitWebView* webview, WebKitLoadEvent evento) {
        auto nativa = espera->nativa.lock();
        if (!nativa || espera->opaca) return;
        // Na tela, ainda transparente, assim que a resposta chega: o webview ganha o tamanho
        // de verdade e pinta enquanto o resto da página carrega.
        if (evento >= primeira_carga && !espera->apresentada) {
          espera->apresentada = true;
          gtk_window_present(nativa->janela.get());
        }
        if (evento != WEBKIT_LOAD_FINISHED || espera->pediu_quadro) return;
        espera->pediu_quadro = true;
        webkit_web_view_call_async_javascript_function(
            webview, espera_do_quadro, -1, nullptr, mundo_isolado, nullptr, nullptr,
            ao_quadro_pintado, new std::shared_ptr<Espera>(espera));
      });
  postar_depois(prazo, [espera] { tornar_opaca(*espera); });
}

}  // namespace plataforma::gtk
