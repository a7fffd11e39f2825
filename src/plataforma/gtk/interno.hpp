#pragma once

// O que os arquivos de plataforma/gtk/ dividem entre si: o estado do app e da janela por trás
// dos acessos do contrato, e a única via para o laço principal. Não sai desta pasta.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/gtk/gobject.hpp"
#include "plataforma/plataforma.hpp"

namespace plataforma {

struct PedidoDeJanela::Nativo {
  WebKitWebView* pedinte = nullptr;
  WebKitWebView* criado = nullptr;
};

namespace gtk {
struct Fronteira;
}

struct Janela::Nativa {
  std::string rotulo;
  gtk::Objeto<GtkWindow> janela;
  GtkWidget* barra = nullptr;  // a barra de menus, dentro da janela (que a segura)
  gtk::Objeto<WebKitWebView> webview;
  ConfiguracaoDeJanela configuracao;
  std::shared_ptr<gtk::Fronteira> fronteira;  // só nas janelas com origem
  gtk::Conexoes conexoes;
  // Fechar passa pela página (beforeunload): `fechando` desde o pedido, `perguntando` enquanto
  // um diálogo da página está aberto, `liberada` quando ela concordou e a janela fecha de vez.
  bool fechando = false;
  bool perguntando = false;
  bool liberada = false;
  // Maximizada antes da tela cheia: é como ela volta, e como é lembrada.
  bool maximizada_fora_da_tela_cheia = false;
};

struct App::Nucleo {
  ConfiguracaoDoApp configuracao;
  std::function<std::expected<void, Erro>(App&)> inicio;
  gtk::Objeto<GtkApplication> aplicacao;
  std::map<std::string, std::shared_ptr<Janela::Nativa>, std::less<>> janelas;
  bool iniciado = false;
  // Configurações de impressão do app, lembradas de uma impressão para a próxima.
  gtk::Objeto<GtkPrintSettings> impressao;
  // A sessão de rede de todos os webviews do app (diretórios escolhidos e conferidos).
  gtk::Objeto<WebKitNetworkSession> sessao;
  // Sair do app (Ctrl+Q) fecha as janelas uma a uma e para na que a página segurar.
  bool saindo = false;
};

namespace gtk {

// O app que está rodando (vazio antes e depois de executar).
extern std::shared_ptr<App::Nucleo> nucleo_do_processo;

// Posta trabalho no laço principal (já, ou depois de `atraso`); de qualquer thread.
void postar(std::function<void()> trabalho);
void postar_depois(std::chrono::milliseconds atraso, std::function<void()> trabalho);

inline bool na_thread_principal() {
  return g_main_context_is_owner(g_main_context_default());
}

inline std::string texto_do_erro(const GError* erro) {
  return erro ? erro->message : "erro desconhecido";
}

// Uma linha das tabelas de ações (GActionEntry): nome e o que faz, sem parâmetro nem estado.
constexpr GActionEntry entrada_de_acao(const char* nome,
                                       void (*ativar)(GSimpleAction*, GVariant*, gpointer)) {
  GActionEntry entrada{};
  entrada.name = nome;
  entrada.activate = ativar;
  return entrada;
}

// Menus (menus.cpp): o do app, instalado na partida, e as ações de cada janela.
void instalar_menu(App::Nucleo& nucleo);
void adicionar_acoes_da_janela(GtkApplicationWindow* janela, WebKitWebView* webview,
                               const std::optional<std::string>& pagina_inicial);

// Buscar na página (busca.cpp): a barra, que vai acima do webview, e as ações win.buscar,
// win.buscar-proximo e win.buscar-anterior da janela.
GtkWidget* montar_busca(GtkApplicationWindow* janela, WebKitWebView* webview);

// Impressão (impressao.cpp): a página do webview pelo diálogo do sistema preso à janela; uma
// falha chega a `ao_falhar` com o texto do erro.
void imprimir(WebKitWebView* webview, GtkWindow* janela,
              std::function<void(const std::string& erro)> ao_falhar);

// Diálogos (dialogos.cpp): uma pergunta presa à janela; `resposta` recebe o índice do botão, ou
// -1 se o diálogo fechou sem escolha. O último botão é o sugerido.
void perguntar(GtkWindow* pai, const std::string& titulo, const std::string& texto,
               const std::vector<std::string>& botoes, std::function<void(int escolha)> resposta);
void avisar(GtkWindow* pai, const std::string& titulo, const std::string& texto);
// O mesmo, com um campo de texto que começa com `valor`; a resposta leva o texto do campo.
void perguntar_texto(GtkWindow* pai, const std::string& titulo, const std::string& texto,
                     const std::string& valor, const std::vector<std::string>& botoes,
                     std::function<void(int escolha, const std::string& campo)> resposta);

// Fechar (fechar.cpp): nenhuma janela fecha sem a página concordar (beforeunload), e os
// diálogos da página (alert, confirm, prompt, beforeunload) saem no diálogo do app.
void ligar_fechamento(const std::shared_ptr<Janela::Nativa>& nativa);
void ligar_dialogos_da_pagina(const std::shared_ptr<Janela::Nativa>& nativa);
// Sair do app: fecha as janelas uma a uma, cada uma pela página dela; para na que ficar.
void sair_do_app(App::Nucleo& nucleo);

// Permissões (permissoes.cpp): as do contexto web (notificações das origens do app; os idiomas
// da ortografia vão para ortografia.cpp), ligadas antes do primeiro webview, e as de cada janela.
void ligar_contexto_web(const ConfiguracaoDoApp& configuracao);
void ligar_permissoes(const std::shared_ptr<Janela::Nativa>& nativa);
// O pedido de permissão de notificação, nas origens do app, responde a permissão já dada.
void responder_notificacao_sem_gesto(WebKitUserContentManager* conteudo,
                                     const ConfiguracaoDoApp& configuracao);

// Tela cheia (tela_cheia.cpp): sem as barras de cima, Esc sai, e o maximizado de antes volta.
void ligar_tela_cheia(const std::shared_ptr<Janela::Nativa>& nativa);

// Ortografia (ortografia.cpp): os idiomas guardados na partida e carregados fora da thread
// principal na primeira tecla do app.
void guardar_idiomas_da_ortografia(const std::vector<std::string>& idiomas);
void ligar_ortografia(const std::shared_ptr<Janela::Nativa>& nativa);

// Foco do teclado (foco.cpp): Tab e Shift+Tab dão a volta dentro da página.
void manter_foco_na_pagina(GtkWindow* janela, GtkWidget* barra, WebKitWebView* webview);

// Ativos embutidos (ativos.cpp): o esquema próprio no contexto web, registrado uma vez.
inline constexpr const char* esquema_embutido = "quorvel-app";
void registrar_esquema();

// Abridor do sistema (abridor.cpp): o programa padrão para o endereço, que ele aceite ou recuse.
// Só na thread principal (o contexto de lançamento é do display).
bool lancar(const std::string& endereco);

// Primeira pintura (primeira_pintura.cpp): a janela, ainda não apresentada, aparece quando a
// página pintou pela primeira vez, ou passado o prazo.
void aparecer_depois_da_pintura(const std::shared_ptr<Janela::Nativa>& nativa,
                                std::chrono::milliseconds prazo);

// Fronteira (fronteira.cpp): o quadro principal só mostra a origem da janela, decidido antes de
// o pedido sair. O conteúdo (o script de cada quadro) vai no webview ao criá-lo; ligar_fronteira
// depois, com `pedido_about` quando a janela é de um pedido numa página about:, que só aparece
// quando o documento dela confirmar a origem.
Objeto<WebKitUserContentManager> conteudo_da_fronteira(const std::string& origem);
void ligar_fronteira(const std::shared_ptr<Janela::Nativa>& nativa, bool pedido_about);
// Uma navegação para outra origem que ninguém anunciou fica retida (true: a decisão é nossa).
bool reter_navegacao(const std::shared_ptr<Janela::Nativa>& nativa, WebKitPolicyDecision* decisao,
                     WebKitNavigationAction* acao);
// O pedido de janela nova veio de um quadro de outra origem (pela referência do pedido).
bool pedido_de_quadro_de_fora(const std::shared_ptr<Janela::Nativa>& nativa,
                              WebKitNavigationAction* acao);
// Enquanto a origem não foi confirmada, `ao_confirmar` espera (um por motivo) e dá true.
bool esperando_origem(const std::shared_ptr<Janela::Nativa>& nativa, std::string_view motivo,
                      std::function<void()> ao_confirmar);

// Sessão de rede (sessao_de_rede.cpp): criada na partida, antes do primeiro webview.
std::expected<void, Erro> criar_sessao_de_rede(App::Nucleo& nucleo);

// Downloads (downloads.cpp): liga a sessão de rede aos tratadores das janelas, uma vez.
void ligar_downloads(WebKitNetworkSession* sessao);

}  // namespace gtk
}  // namespace plataforma
