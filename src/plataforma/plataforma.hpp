#pragma once

// O que o shell pede da plataforma de janelas e webviews. Nenhum cabeçalho de GTK, GLib ou
// WebKit aqui: a implementação do Linux fica em plataforma/gtk/, e outra plataforma seria outra
// pasta ao lado com este mesmo contrato.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plataforma {

// Erro da plataforma (janela que não se cria, rótulo repetido, app que não sobe...).
struct Erro {
  std::string mensagem;
};

struct Tamanho {
  int largura = 0;
  int altura = 0;
};

struct Posicao {
  int x = 0;
  int y = 0;
};

// Como o usuário deixou uma janela: a página no tamanho de fora do maximizado (o que volta
// quando ela sai dele), se estava maximizada e o zoom.
struct EstadoDeJanela {
  Tamanho pagina;
  bool maximizada = false;
  double zoom = 1.0;
};

// Os níveis de zoom das janelas, do menor ao maior: aumentar e diminuir andam um por vez, e 1.0
// é o tamanho normal.
inline constexpr double niveis_de_zoom[] = {0.3, 0.5,  0.67, 0.8, 0.9, 1.0, 1.1,
                                            1.2, 1.33, 1.5,  1.7, 2.0, 2.4, 3.0};

// Página embutida no executável, pedida pelo caminho relativo à raiz dos ativos.
struct PaginaEmbutida {
  std::string caminho;
};

// Um ativo embutido: servido da memória, sem rede.
struct Ativo {
  std::string caminho;  // chave, como "/index.html"
  std::string tipo;     // tipo de mídia
  std::span<const unsigned char> bytes;
};

// O que o app web pediu ao abrir uma janela nova (window.open, target=_blank), ou o usuário
// (clique num link com Ctrl, Shift ou o botão do meio). Só vale durante o tratador.
struct PedidoDeJanela {
  struct Nativo;  // da implementação: quem pediu e o que foi criado
  std::string endereco;
  Nativo* nativo = nullptr;  // nulo: pedido do usuário, sem script esperando a janela
};

enum class DecisaoDeJanela {
  Permitir,        // a plataforma abre como quiser
  CriarComJanela,  // o tratador já criou a janela com criar_janela_do_pedido
  Negar,
};

// Um download vai começar. O destino proposto é o padrão da plataforma (a pasta Downloads e o
// primeiro nome livre, já reservado no disco); o tratador pode trocá-lo, e a resposta dele
// decide se o download segue.
struct PedidoDeDownload {
  std::string endereco;  // a URL completa, como o analisador a escreve
  std::filesystem::path destino;
};

// Um download acabou, salvo ou não.
struct DownloadTerminado {
  std::string endereco;
  // O arquivo salvo: sempre presente num download que terminou com sucesso.
  std::optional<std::filesystem::path> caminho;
  bool sucesso = false;
};

using EventoDeDownload = std::variant<PedidoDeDownload, DownloadTerminado>;

// O que uma página pede para usar, além das notificações.
enum class Recurso { Localizacao, Camera, Microfone, CameraEMicrofone, Tela };

class App;
class Janela;

struct ConfiguracaoDeJanela {
  std::string rotulo;
  std::variant<std::string, PaginaEmbutida> inicial;  // endereço http ou página embutida
  std::string titulo;
  // O tamanho da página; a janela nunca nasce maior que a área de trabalho da tela.
  Tamanho tamanho;
  std::optional<Tamanho> tamanho_minimo;
  std::optional<Posicao> posicao;
  // Nasce maximizada (`tamanho` fica para quando sair do maximizado) e com este zoom.
  bool maximizada = false;
  double zoom = 1.0;
  // A janela vai fechar (pelo usuário, por um script ou com o app saindo): como ela estava.
  // Chamado uma vez, na thread principal. Vazio: nada.
  std::function<void(App&, const EstadoDeJanela&)> ao_fechar;
  std::string agente;
  // A origem das páginas da janela (esquema://host:porta). Com ela, o quadro principal só
  // navega nessa origem: um endereço de outra vai para `ao_navegar` antes de qualquer pedido
  // sair, um quadro de outra origem não abre janela do app nem pede senha. Vazia: sem fronteira.
  std::string origem;
  // Com valor, a janela só aparece quando a página pintou pela primeira vez (nunca um quadro
  // vazio antes dela), ou depois desse tempo, o que vier primeiro.
  std::optional<std::chrono::milliseconds> esperar_pagina;
  // Para onde "Página inicial" (Alt+Home) leva; sem ela, a janela não tem a ação.
  std::optional<std::string> pagina_inicial;
  // Tratadores opcionais (vazios: nenhum).
  std::function<DecisaoDeJanela(App&, PedidoDeJanela&)> ao_abrir_janela;
  // Navegação para um endereço que o motor web não mostra (mailto:, tel:...): ela não acontece
  // e o tratador recebe o endereço. Vazio: o motor tenta e falha.
  std::function<void(App&, const std::string& endereco)> ao_abrir_esquema_externo;
  // O quadro principal vai mostrar a página de `endereco` (o final, depois dos
  // redirecionamentos): false impede a troca, a página fica onde estava e o tratador cuida do
  // endereço. Quadros internos (iframe), downloads e páginas embutidas nunca passam por aqui.
  // Vazio: tudo navega.
  std::function<bool(App&, const std::string& endereco)> ao_navegar;
  std::function<void(Janela&, const std::string& titulo)> ao_mudar_titulo;
  // O processo da página terminou (caiu, foi morto, passou do limite de memória); `motivo` é
  // um texto curto. Sem tratador, a janela fica como o motor a deixar.
  std::function<void(Janela&, const std::string& motivo)> ao_terminar_pagina;
  // Eventos de download do webview, na thread principal; pode ser chamado depois de a janela
  // fechar (o download continua). Vazio: a plataforma decide tudo sozinha.
  std::function<bool(EventoDeDownload&)> ao_baixar;
  // A página pede um recurso; `endereco` é o da página do quadro principal. O tratador chama
  // `responder` uma vez, na hora ou depois (um diálogo). Vazio: recusado.
  std::function<void(Janela&, const std::string& endereco, Recurso,
                     std::function<void(bool permitir)> responder)>
      ao_pedir_recurso;
};

// Janela com um webview. Só se usa na thread principal.
class Janela {
 public:
  struct Nativa;
  explicit Janela(std::shared_ptr<Nativa> nativa) : nativa_(std::move(nativa)) {}

  const std::string& rotulo() const;
  std::expected<void, Erro> navegar(const std::string& endereco);
  // Uma página embutida (o caminho pode levar uma consulta: "pagina.html?a=b").
  void mostrar(const PaginaEmbutida& pagina);
  // O endereço da página de agora (vazio antes da primeira).
  std::string endereco() const;
  void recarregar();
  void desminimizar();
  void mostrar();
  void focar();
  void definir_titulo(const std::string& titulo);
  void fechar();
  // Deixa os scripts da página abrirem janelas sem gesto do usuário (window.open em código).
  void permitir_janelas_por_script();
  // Abre o diálogo de impressão do sistema preso à janela, com margens 0, e imprime o que o
  // usuário escolher. Uma falha da impressão chega a `ao_falhar`, na thread principal.
  void imprimir(std::function<void(const Erro&)> ao_falhar);
  // Uma pergunta ao usuário, num diálogo preso à janela: `resposta` recebe o índice do botão
  // escolhido, ou -1 se o diálogo fechou sem escolha. O último botão é o sugerido.
  void perguntar(const std::string& titulo, const std::string& texto,
                 const std::vector<std::string>& botoes, std::function<void(int)> resposta);
  // O objeto nativo do webview, na thread principal (já, se chamado nela).
  void com_webview(std::function<void(void* webview)> funcao);

 private:
  std::shared_ptr<Nativa> nativa_;
};

// Acesso ao app: copiável e usável de qualquer thread só através de no_laco_principal,
// abrir_externamente e revelar_arquivo; o resto é da thread principal.
class App {
 public:
  struct Nucleo;
  explicit App(std::shared_ptr<Nucleo> nucleo) : nucleo_(std::move(nucleo)) {}

  // Posta trabalho no laço principal e volta na hora (nunca espera o laço).
  void no_laco_principal(std::function<void(App&)> trabalho) const;
  // O mesmo, depois de `atraso`.
  void depois(std::chrono::milliseconds atraso, std::function<void(App&)> trabalho) const;
  // Entrega o endereço ao programa padrão do sistema e espera ele aceitar ou recusar.
  bool abrir_externamente(const std::string& endereco) const;
  // Mostra o arquivo selecionado na pasta dele, no gerenciador de arquivos; nunca o abre. Volta
  // na hora, de qualquer thread; uma falha fica em silêncio.
  void revelar_arquivo(const std::filesystem::path& caminho) const;

  std::expected<Janela, Erro> criar_janela(ConfiguracaoDeJanela configuracao);
  // Cria a janela de um pedido de janela nova, com o webview ligado ao que pediu (o script que
  // chamou window.open recebe um objeto que funciona). A janela aparece quando a página nova
  // está pronta, com o tamanho de página que o script pediu, se pediu; a posição pedida não tem
  // efeito no GTK 4.
  std::expected<Janela, Erro> criar_janela_do_pedido(ConfiguracaoDeJanela configuracao,
                                                     PedidoDeJanela& pedido);
  std::optional<Janela> janela(std::string_view rotulo) const;

  std::optional<std::filesystem::path> diretorio_de_recursos() const;
  std::optional<std::filesystem::path> diretorio_de_dados() const;

  // Arquivos de estado do app, `nome` no diretório de estado do usuário: o que o app lembra de
  // um início para o outro e pode perder sem dano. Vazio quando não há o que ler (ausente,
  // ilegível, grande demais); guardar troca o arquivo inteiro de uma vez, só para o usuário.
  std::optional<std::string> ler_estado(std::string_view nome) const;
  std::expected<void, Erro> guardar_estado(std::string_view nome,
                                           const std::string& conteudo) const;

 private:
  std::shared_ptr<Nucleo> nucleo_;
};

struct ConfiguracaoDoApp {
  std::string identificador;
  std::string nome;
  std::string versao;
  std::vector<Ativo> ativos;
  // Origens (esquema://host:porta) cujas notificações vão para o desktop sem perguntar; as de
  // qualquer outra origem são recusadas. Clicar numa notificação traz a janela dela à frente.
  std::vector<std::string> origens_com_notificacao = {};
  // Idiomas da correção ortográfica dos campos de texto (como "pt_BR"); vazio: sem correção.
  std::vector<std::string> idiomas_da_ortografia = {};
};

// Constrói e roda o app; `inicio` roda uma vez, na thread principal, quando o laço está pronto.
// Devolve o status de saída do processo. Um erro de `inicio` é fatal: relatório no stderr e 101.
int executar(ConfiguracaoDoApp configuracao, std::function<std::expected<void, Erro>(App&)> inicio);

// Endereço analisado e normalizado, ou o erro de análise.
std::expected<std::string, Erro> analisar_endereco(const std::string& endereco);

}  // namespace plataforma
