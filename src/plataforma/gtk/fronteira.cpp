// A janela do app é uma fronteira: o quadro principal só mostra páginas da origem da janela, e a
// decisão de mandar um endereço para fora sai antes de qualquer pedido deixar o app.
//
// O WebKitGTK não diz de qual quadro vem uma decisão de navegação. Quem sabe é a própria
// página: um script num mundo isolado (a página não o vê nem o troca) ouve cada quadro. No
// quadro principal ele cancela pelo "navigate" o que iria para outra origem e avisa a janela; o
// WebKitGTK 2.54 não dá esse evento para link, formulário e meta refresh que levam a outro
// site, e por isso o script também avisa, antes da decisão, que o topo vai a um endereço (o
// clique no link, o envio do formulário, o meta refresh). Nos quadros internos ele avisa que o
// quadro vai navegar a si mesmo, e o observador dos iframes avisa que um quadro vai carregar.
// Do lado da janela, uma navegação para outra origem que o topo anunciou vai para fora; a que a
// página da origem pediu (um iframe dela) ou que um quadro anunciou passa; a que não foi
// anunciada (um quadro de fora mudando o `top`) fica retida um instante à espera do aviso e,
// sem ele, não acontece.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

constexpr const char* mundo = "quorvel-fronteira";
constexpr const char* canal = "quorvel_fronteira";
// Quanto uma navegação não anunciada espera o aviso do quadro: o observador dos iframes avisa
// depois de o motor já ter pedido a decisão, na próxima volta do laço da página.
constexpr auto espera_do_aviso = std::chrono::milliseconds(1000);
// Avisos que nenhuma navegação usou: velhos demais, ou demais, saem. O do topo vale pouco: a
// navegação vem logo depois do clique ou do envio, e um aviso velho levaria para fora um iframe
// que a página carregasse no mesmo endereço.
constexpr auto validade_do_aviso = std::chrono::seconds(10);
constexpr auto validade_do_aviso_do_topo = std::chrono::seconds(2);
constexpr std::size_t avisos_no_maximo = 256;

// Roda em cada quadro, no início de cada documento. Fala com a janela por mensagens de texto:
// "tipo\nendereço".
constexpr const char* script = R"js((origem_do_app => {
  const avisar = (tipo, endereco) =>
    webkit.messageHandlers.quorvel_fronteira.postMessage(tipo + '\n' + endereco);
  const no_topo = window === top;
  const da_origem = (endereco) => {
    try { return new URL(endereco).origin === origem_do_app; } catch { return false; }
  };
  // Só o que leva o próprio quadro (em vez de uma janela nova ou um iframe nomeado).
  const neste_quadro = (alvo) => {
    const efetivo = (alvo || document.querySelector('base[target]')?.target || '').toLowerCase();
    return ['', '_self', '_top', '_parent'].includes(efetivo);
  };
  // O quadro vai navegar a si mesmo: o topo anuncia o que iria para fora; um quadro interno,
  // que vai mesmo carregar o endereço (a janela só deixa passar o que foi anunciado).
  const vai_para = (endereco) => {
    if (!no_topo) avisar('quadro', endereco);
    else if (!da_origem(endereco)) avisar('topo', endereco);
  };
  // Um link com `download` que a página clicou é um download pedido: segue, e a resposta diz se
  // é mesmo um anexo (de outra origem o atributo não vale e o motor navega). O "navigate" pode
  // vir numa volta seguinte do laço: o clique vale por um instante.
  const downloads = new Map();
  const baixando = (endereco) => performance.now() - (downloads.get(endereco) ?? -Infinity) < 1000;
  addEventListener('click', (evento) => {
    // O caminho inteiro: um link dentro de um shadow root chega à janela pelo hospedeiro.
    const link = evento.composedPath().find(
        (no) => no instanceof Element && no.matches('a[href], area[href]'));
    if (!link || typeof link.href !== 'string') return;
    if (link.hasAttribute('download')) {
      for (const [endereco, quando] of downloads) {
        if (performance.now() - quando >= 1000) downloads.delete(endereco);
      }
      downloads.set(link.href, performance.now());
      return;
    }
    const janela_nova = evento.button !== 0 || evento.ctrlKey || evento.shiftKey || evento.metaKey;
    if (janela_nova || !neste_quadro(link.target)) return;
    // O do topo sai antes da decisão; o de um quadro interno só se a página não cancelou o
    // clique, para um quadro de fora não anunciar um endereço que depois daria ao `top`.
    if (no_topo) return vai_para(link.href);
    setTimeout(() => { if (!evento.defaultPrevented) vai_para(link.href); });
  }, true);
  // O formdata vem de todo envio, até o form.submit() da página; o botão vem do submit.
  let enviador = null;
  addEventListener('submit', (evento) => {
    enviador = evento.submitter;
    setTimeout(() => { enviador = null; });
  }, true);
  addEventListener('formdata', (evento) => {
    const formulario = evento.target;
    if (!(formulario instanceof HTMLFormElement)) return;
    const botao = enviador?.form === formulario ? enviador : null;
    const de = (atributo, do_botao, do_formulario) =>
      botao?.hasAttribute(atributo) ? do_botao : do_formulario;
    const metodo = de('formmethod', botao?.formMethod, formulario.method);
    const alvo = de('formtarget', botao?.formTarget, formulario.target);
    if (metodo === 'dialog' || !neste_quadro(alvo)) return;
    let endereco = de('formaction', botao?.formAction, formulario.action);
    if (metodo === 'get') {
      try {
        const url = new URL(endereco);
        const fragmento = url.hash;
        url.hash = '';
        url.search = '';
        endereco = url.href + '?' + new URLSearchParams(evento.formData) + fragmento;
      } catch { return; }
    }
    vai_para(endereco);
  }, true);
  // Meta refresh: avisa ao ler e de novo pouco antes da hora, se ela demora.
  const refresh = (meta) => {
    if (meta.httpEquiv.toLowerCase() !== 'refresh') return;
    const partes = /^\s*([\d.]+)\s*[;,]?\s*(?:url\s*=\s*)?(.*)$/is.exec(meta.content);
    const texto = partes?.[2].trim().replace(/^(['"])(.*)\1$/s, '$2');
    if (!texto) return;
    let endereco;
    try { endereco = new URL(texto, document.baseURI).href; } catch { return; }
    vai_para(endereco);
    const atraso = Number(partes[1]) * 1000;
    if (atraso > 1000) setTimeout(() => vai_para(endereco), atraso - 500);
  };
  self.navigation?.addEventListener('navigate', (evento) => {
    const destino = evento.destination;
    if (destino.sameDocument || evento.downloadRequest !== null) return;
    if (!no_topo) return avisar('quadro', destino.url);
    if (da_origem(destino.url) || baixando(destino.url) || !evento.cancelable) return;
    evento.preventDefault();
    avisar('fora', destino.url);
  });
  const quadro = (no) => {
    if (no.localName !== 'iframe' && no.localName !== 'frame') return;
    if (no.hasAttribute('srcdoc')) avisar('quadro', 'about:srcdoc');
    else if (no.src) avisar('quadro', no.src);
  };
  new MutationObserver((mudancas) => {
    for (const mudanca of mudancas) {
      if (mudanca.type === 'attributes') { quadro(mudanca.target); continue; }
      for (const no of mudanca.addedNodes) {
        if (no.nodeType !== Node.ELEMENT_NODE) continue;
        for (const elemento of [no, ...no.querySelectorAll('iframe, frame, meta')]) {
          if (elemento.localName === 'meta') refresh(elemento);
          else quadro(elemento);
        }
      }
    }
  }).observe(document, {childList: true, subtree: true, attributes: true,
                        attributeFilter: ['src', 'srcdoc']});
}))js";

std::string origem_de(const char* endereco) {
  if (!endereco || !*endereco) return {};
  auto* origem = webkit_security_origin_new_for_uri(endereco);
  if (!origem) return {};
  g_autofree char* texto = webkit_security_origin_to_string(origem);
  webkit_security_origin_unref(origem);
  return texto ? texto : "";
}

bool esquema_about(const char* endereco) {
  return g_str_has_prefix(endereco, "about:");
}

// Fora do sinal em andamento: destruir a janela leva o webview que o emite.
void fechar_sem_mostrar(const std::shared_ptr<Janela::Nativa>& nativa) {
  postar([janela = Fraco<GtkWindow>(nativa->janela.get())] {
    if (auto viva = janela.obter()) gtk_window_destroy(viva.get());
  });
}

const char* referencia_do_pedido(WebKitURIRequest* pedido) {
  auto* campos = webkit_uri_request_get_http_headers(pedido);
  return campos ? soup_message_headers_get_one(campos, "Referer") : nullptr;
}

// O endereço vai para fora (o navegador padrão), pela política de navegação do app.
void mandar_para_fora(const Janela::Nativa& nativa, const std::string& endereco) {
  if (!nativa.configuracao.ao_navegar || !nucleo_do_processo) return;
  App app(nucleo_do_processo);
  (void)nativa.configuracao.ao_navegar(app, endereco);
}

}  // namespace

struct Fronteira {
  using Relogio = std::chrono::steady_clock;
  struct Retida {
    std::uint64_t numero = 0;
    Objeto<WebKitPolicyDecision> decisao;
    std::string endereco;
    bool gesto = false;
  };

  using Avisos = std::deque<std::pair<std::string, Relogio::time_point>>;

  std::string origem;
  Avisos avisos;
  Avisos avisos_do_topo;
  std::list<Retida> retidas;
  std::uint64_t retidas_ate_agora = 0;
  // Janela de um pedido numa página about: só aparece quando o documento dela diz de que origem
  // é: o about:blank herda a de quem o abriu, e um quadro de fora não abre janela do app.
  bool origem_pendente = false;
  bool primeira_about = false;  // a carga inicial about: do pedido ainda não passou
  // O que espera a origem confirmada (aparecer, o título), um por motivo.
  std::map<std::string, std::function<void()>, std::less<>> ao_confirmar;

  ~Fronteira() {
    for (auto& retida : retidas) webkit_policy_decision_ignore(retida.decisao.get());
  }

  static bool usar(Avisos& lista, const std::string& endereco, Relogio::duration validade) {
    auto agora = Relogio::now();
    std::erase_if(lista, [&](const auto& aviso) { return agora - aviso.second > validade; });
    auto achado = std::ranges::find(lista, endereco, &Avisos::value_type::first);
    if (achado == lista.end()) return false;
    lista.erase(achado);
    return true;
  }

  static void guardar(Avisos& lista, std::string endereco) {
    if (lista.size() >= avisos_no_maximo) lista.pop_front();
    lista.emplace_back(std::move(endereco), Relogio::now());
  }

  bool usar_aviso(const std::string& endereco) { return usar(avisos, endereco, validade_do_aviso); }

  bool usar_aviso_do_topo(const std::string& endereco) {
    return usar(avisos_do_topo, endereco, validade_do_aviso_do_topo);
  }

  void avisar_quadro(std::string endereco) {
    auto retida = std::ranges::find(retidas, endereco, &Retida::endereco);
    if (retida != retidas.end()) {
      webkit_policy_decision_use(retida->decisao.get());
      retidas.erase(retida);
      return;
    }
    guardar(avisos, std::move(endereco));
  }
};

namespace {

// A origem do documento de uma janela de pedido: a da janela, ela aparece (e o que esperava por
// isso segue); outra (um quadro de fora a abriu), ela fecha sem nunca ter aparecido.
void confirmar_origem(const std::shared_ptr<Janela::Nativa>& nativa, char* origem_lida) {
  g_autofree char* origem = origem_lida;
  auto& fronteira = nativa->fronteira;
  if (!fronteira || !fronteira->origem_pendente) return;
  if (!origem || fronteira->origem != origem) return fechar_sem_mostrar(nativa);
  fronteira->origem_pendente = false;
  for (auto& [motivo, confirmar] : std::exchange(fronteira->ao_confirmar, {})) confirmar();
}

}  // namespace

Objeto<WebKitUserContentManager> conteudo_da_fronteira(const std::string& origem) {
  auto conteudo = Objeto<WebKitUserContentManager>::adotar(webkit_user_content_manager_new());
  auto fonte = std::string(script) + "('" + origem + "')";
  auto* roteiro = webkit_user_script_new_for_world(
      fonte.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, mundo, nullptr, nullptr);
  webkit_user_content_manager_add_script(conteudo.get(), roteiro);
  webkit_user_script_unref(roteiro);
  webkit_user_content_manager_register_script_message_handler(conteudo.get(), canal, mundo);
  return conteudo;
}

void ligar_fronteira(const std::shared_ptr<Janela::Nativa>& nativa, bool pedido_about) {
  if (nativa->configuracao.origem.empty()) return;
  auto fronteira = std::make_shared<Fronteira>();
  fronteira->origem = nativa->configuracao.origem;
  fronteira->origem_pendente = pedido_about;
  fronteira->primeira_about = pedido_about;
  nativa->fronteira = fronteira;
  std::weak_ptr<Janela::Nativa> fraca = nativa;
  auto* conteudo = webkit_web_view_get_user_content_manager(nativa->webview.get());
  nativa->conexoes.conectar<void(WebKitUserContentManager*, JSCValue*)>(
      conteudo, (std::string("script-message-received::") + canal).c_str(),
      [fraca](WebKitUserContentManager*, JSCValue* valor) {
        auto forte = fraca.lock();
        if (!forte || !forte->fronteira || !jsc_value_is_string(valor)) return;
        g_autofree char* texto = jsc_value_to_string(valor);
        std::string_view mensagem(texto);
        auto quebra = mensagem.find('\n');
        if (quebra == std::string_view::npos) return;
        auto tipo = mensagem.substr(0, quebra);
        std::string endereco(mensagem.substr(quebra + 1));
        auto& fronteira = *forte->fronteira;
        if (tipo == "quadro") {
          fronteira.avisar_quadro(std::move(endereco));
        } else if (tipo == "topo") {
          Fronteira::guardar(fronteira.avisos_do_topo, std::move(endereco));
        } else if (tipo == "fora") {
          mandar_para_fora(*forte, endereco);
        }
      });
  // O servidor do app nunca pede senha: um pedido de credenciais é sempre de outro site, e o
  // diálogo dele sobre o app levaria a senha para lá. Segue sem credenciais: o quadro mostra a
  // resposta de recusa do site.
  nativa->conexoes.conectar<gboolean(WebKitWebView*, WebKitAuthenticationRequest*)>(
      nativa->webview.get(), "authenticate",
      [](WebKitWebView*, WebKitAuthenticationRequest* pedido) {
        webkit_authentication_request_authenticate(pedido, nullptr);
        return gboolean{TRUE};
      });
  // Nem imprime: o print() de uma página cuja origem ainda não se sabe prenderia o processo da
  // página inteira no diálogo.
  nativa->conexoes.conectar<gboolean(WebKitWebView*, WebKitPrintOperation*)>(
      nativa->webview.get(), "print", [fraca](WebKitWebView*, WebKitPrintOperation*) {
        auto forte = fraca.lock();
        return gboolean{!forte || !forte->fronteira || forte->fronteira->origem_pendente};
      });
  // A origem de verdade do documento about: (a de quem o abriu), lida num mundo isolado assim
  // que o WebKit entrega a janela ao script que a pediu.
  if (pedido_about) {
    postar([fraca] {
      auto forte = fraca.lock();
      if (!forte) return;
      webkit_web_view_evaluate_javascript(
          forte->webview.get(), "self.origin", -1, mundo, nullptr, nullptr,
          +[](GObject* webview, GAsyncResult* resultado, gpointer dados) {
            std::unique_ptr<std::weak_ptr<Janela::Nativa>> fraca(
                static_cast<std::weak_ptr<Janela::Nativa>*>(dados));
            g_autoptr(JSCValue) valor = webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(webview), resultado, nullptr);
            auto forte = fraca->lock();
            if (forte) confirmar_origem(forte, valor ? jsc_value_to_string(valor) : nullptr);
          },
          new std::weak_ptr<Janela::Nativa>(fraca));
    });
  }
}

bool reter_navegacao(const std::shared_ptr<Janela::Nativa>& nativa, WebKitPolicyDecision* decisao,
                     WebKitNavigationAction* acao) {
  auto fronteira = nativa->fronteira;
  if (!fronteira) return false;
  auto* pedido = webkit_navigation_action_get_request(acao);
  const char* endereco = webkit_uri_request_get_uri(pedido);
  if (!endereco) return false;
  // Redirecionamentos: o quadro principal nunca chega a um site de fora que redirecione (a
  // página do app não sai), e a resposta final ainda passa pela decisão da resposta.
  if (webkit_navigation_action_is_redirect(acao)) return false;
  // Um blob: é da origem de quem o criou, o endereço de dentro.
  auto dentro = g_str_has_prefix(endereco, "blob:") ? endereco + 5 : endereco;
  if (origem_de(dentro) == fronteira->origem) return false;
  {
    g_autofree char* esquema = g_uri_parse_scheme(endereco);
    if (esquema && g_str_equal(esquema, esquema_embutido)) return false;
  }
  if (fronteira->primeira_about && esquema_about(endereco)) {
    fronteira->primeira_about = false;
    return false;
  }
  // O topo anunciou que vai para lá: nada sai do app, e o endereço vai para fora.
  if (fronteira->usar_aviso_do_topo(endereco)) {
    webkit_policy_decision_ignore(decisao);
    mandar_para_fora(*nativa, endereco);
    return true;
  }
  // Quem pediu foi uma página da origem: o quadro principal dela já cancelou ou anunciou o que
  // iria para fora, então isto é um quadro interno que ela carrega.
  if (origem_de(referencia_do_pedido(pedido)) == fronteira->origem) return false;
  if (fronteira->usar_aviso(endereco)) return false;

  auto numero = ++fronteira->retidas_ate_agora;
  fronteira->retidas.push_back({numero, Objeto<WebKitPolicyDecision>::referenciar(decisao),
                                endereco, webkit_navigation_action_is_user_gesture(acao) != FALSE});
  std::weak_ptr<Janela::Nativa> fraca = nativa;
  postar_depois(espera_do_aviso, [fraca, numero] {
    auto forte = fraca.lock();
    if (!forte || !forte->fronteira) return;
    auto& retidas = forte->fronteira->retidas;
    auto achada = std::ranges::find(retidas, numero, &Fronteira::Retida::numero);
    if (achada == retidas.end()) return;
    // Ninguém anunciou: é o quadro principal levado por um quadro de fora. Não acontece; com um
    // gesto do usuário, o endereço vai para fora.
    auto tirada = std::move(*achada);
    retidas.erase(achada);
    webkit_policy_decision_ignore(tirada.decisao.get());
    if (tirada.gesto) mandar_para_fora(*forte, tirada.endereco);
  });
  return true;
}

bool pedido_de_quadro_de_fora(const std::shared_ptr<Janela::Nativa>& nativa,
                              WebKitNavigationAction* acao) {
  if (!nativa->fronteira) return false;
  auto* pedido = webkit_navigation_action_get_request(acao);
  const char* endereco = webkit_uri_request_get_uri(pedido);
  // Só um pedido http(s) leva a referência de quem pediu. A origem de quem abriu uma página
  // about: aparece no documento dela; os outros esquemas nunca viram janela.
  g_autofree char* esquema = endereco ? g_uri_parse_scheme(endereco) : nullptr;
  if (!esquema || !(g_str_equal(esquema, "http") || g_str_equal(esquema, "https"))) return false;
  return origem_de(referencia_do_pedido(pedido)) != nativa->fronteira->origem;
}

bool esperando_origem(const std::shared_ptr<Janela::Nativa>& nativa, std::string_view motivo,
                      std::function<void()> ao_confirmar) {
  auto& fronteira = nativa->fronteira;
  if (!fronteira || !fronteira->origem_pendente) return false;
  fronteira->ao_confirmar.insert_or_assign(std::string(motivo), std::move(ao_confirmar));
  return true;
}

}  // namespace plataforma::gtk
