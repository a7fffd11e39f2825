#include "servidor/http.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <limits>
#include <mutex>
#include <semaphore>
#include <thread>

#include "servidor/constantes.hpp"
#include "servidor/limites.hpp"
#include "servidor/threads.hpp"

namespace servidor::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

Descritor& Descritor::operator=(Descritor&& outro) noexcept {
  if (this != &outro) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(outro.fd_, -1);
  }
  return *this;
}

Descritor::~Descritor() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr std::string_view nome_do_servidor = "quorvel-desktop";
constexpr std::string_view texto_do_505 = "This server only supports HTTP versions 1.0 and 1.1";

// Data HTTP (IMF-fixdate), refeita no máximo uma vez por segundo em cada thread. Nomes de dia e
// mês fixos: a localidade do processo (o shell troca para pt_BR) não pode mudar o cabeçalho.
std::string_view data_http() {
  static constexpr const char* dias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local std::time_t ultimo = -1;
  thread_local char texto[40];
  thread_local int tamanho = 0;
  std::time_t agora = std::time(nullptr);
  if (agora != ultimo) {
    std::tm t{};
    gmtime_r(&agora, &t);
    tamanho =
        std::snprintf(texto, sizeof texto, "%s, %02d %s %04d %02d:%02d:%02d GMT", dias[t.tm_wday],
                      t.tm_mday, meses[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    ultimo = agora;
  }
  return {texto, static_cast<std::size_t>(tamanho)};
}

void acrescentar_numero(std::string& texto, std::uint64_t numero) {
  char digitos[20];
  auto fim = std::to_chars(digitos, digitos + sizeof digitos, numero).ptr;
  texto.append(digitos, fim);
}

bool contem_sem_caixa(std::string_view texto, std::string_view palavra) {
  if (palavra.size() > texto.size()) return false;
  for (std::size_t i = 0; i + palavra.size() <= texto.size(); ++i) {
    if (beast::iequals(texto.substr(i, palavra.size()), palavra)) return true;
  }
  return false;
}

// A conexão continua aberta salvo "close"/"upgrade" em Connection, ou HTTP/1.0 sem keep-alive.
bool manter_viva(const bhttp::request_header<>& cabeca) {
  auto conexao = cabeca[bhttp::field::connection];
  if (contem_sem_caixa(conexao, "close") || contem_sem_caixa(conexao, "upgrade")) return false;
  if (cabeca.version() == 10) return contem_sem_caixa(conexao, "keep-alive");
  return true;
}

// O Beast recusa como bad_version tanto "HTTP/2.0" quanto lixo; só versão acima de 1.1 vira 505.
bool versao_acima_de_11(std::string_view recebido) {
  auto linha = recebido.substr(0, recebido.find("\r\n"));
  auto versao = linha.substr(linha.rfind(' ') + 1);
  auto digito = [](char c) { return c >= '0' && c <= '9'; };
  return versao.size() == 8 && versao.starts_with("HTTP/") && digito(versao[5]) &&
         versao[6] == '.' && digito(versao[7]) && (versao[5] - '0') * 10 + (versao[7] - '0') > 11;
}

// Os processos que o app lança (os do WebKit, o navegador) não podem herdar a porta nem as
// conexões: um processo de página com o socket de escuta aceitaria pedidos no lugar do servidor.
void fechar_ao_executar(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

bool sem_corpo(unsigned status) {
  return status / 100 == 1 || status == 204 || status == 304;
}

// Erros do analisador que significam um pedido malformado (e não um cliente que sumiu).
bool pedido_malformado(const beast::error_code& erro) {
  return erro.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
         erro != bhttp::error::end_of_stream && erro != bhttp::error::partial_message;
}

// Um trabalhador que recebe EPIPE (o sendfile não tem MSG_NOSIGNAL) não pode morrer com
// SIGPIPE; o bloqueio vale por thread, sem mexer na disposição do processo todo.
void bloquear_sigpipe_nesta_thread() {
  sigset_t conjunto;
  sigemptyset(&conjunto);
  sigaddset(&conjunto, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &conjunto, nullptr);
}

}  // namespace

class Conexao;

// Quantas vezes o trabalhador entrou e saiu de um tratador: ímpar enquanto está dentro. Uma
// linha de cache para cada um, para o contador de um não disputar com o dos outros.
struct alignas(64) Trabalhador {
  std::atomic<std::uint64_t> passagens{0};
  // Quando entrou no tratador pela última vez (gravado antes de a passagem ficar ímpar).
  std::atomic<std::chrono::steady_clock::rep> entrada{0};
};

// Um laço de eventos: um io_context com a dica de uma thread (a que colheu os eventos da rede
// executa ela mesma o que colheu, sem acordar outra para cada um; com poucos núcleos, a troca de
// contexto por pedido era a cauda da latência) e quatro threads, com trava. Só uma roda a E/S de
// cada vez; as outras esperam o resgate, e assim os quatro tratadores podem estar num laço só.
struct Laco {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> guarda{io.get_executor()};
  // O reator (epoll, eventfd, timerfd) nasce com o primeiro temporizador: já na partida, e não
  // quando a primeira conexão cai neste laço.
  asio::steady_timer reator{io};
  std::array<Trabalhador, limites::trabalhadores> trabalhadores;
  // Conexões deste laço cujo cliente estava, na última conferência, num núcleo deste laço.
  std::atomic<int> clientes_da_casa{0};
};

namespace {

// Os núcleos em que o processo pode rodar, em ordem.
std::vector<int> nucleos_disponiveis() {
  cpu_set_t conjunto;
  CPU_ZERO(&conjunto);
  std::vector<int> nucleos;
  if (::sched_getaffinity(0, sizeof conjunto, &conjunto) == 0) {
    for (int nucleo = 0; nucleo < CPU_SETSIZE; ++nucleo) {
      if (CPU_ISSET(nucleo, &conjunto)) nucleos.push_back(nucleo);
    }
  }
  return nucleos;
}

// Um laço por núcleo disponível, até o número de trabalhadores: com dois clientes em dois
// núcleos, cada laço atende o seu sem disputar trava nem cache com o outro.
std::vector<std::unique_ptr<Laco>> criar_lacos(std::size_t nucleos) {
  auto quantos = std::clamp<std::size_t>(nucleos, 1, limites::trabalhadores);
  std::vector<std::unique_ptr<Laco>> lacos;
  for (; quantos > 0; --quantos) lacos.push_back(std::make_unique<Laco>());
  return lacos;
}

// O laço de cada núcleo: a posição dele entre os disponíveis, em rodízio pelos laços.
std::vector<std::uint8_t> laco_de_cada_nucleo(const std::vector<int>& nucleos, std::size_t lacos) {
  std::vector<std::uint8_t> laco_do_nucleo(nucleos.empty() ? 0 : nucleos.back() + 1, 0);
  for (std::size_t i = 0; i < nucleos.size(); ++i) {
    laco_do_nucleo[static_cast<std::size_t>(nucleos[i])] = static_cast<std::uint8_t>(i % lacos);
  }
  return laco_do_nucleo;
}

}  // namespace

class Nucleo : public std::enable_shared_from_this<Nucleo> {
 public:
  Nucleo(Tratador tratador, LimiteDoCorpo limite_do_corpo)
      : tratador(std::move(tratador)), limite_do_corpo(std::move(limite_do_corpo)) {}

  // Cada conexão fica no laço do núcleo que recebeu o tráfego dela: o cliente e quem o atende
  // tendem a rodar no mesmo núcleo. O aceite roda no primeiro.
  const std::vector<int> nucleos = nucleos_disponiveis();
  const std::vector<std::unique_ptr<Laco>> lacos = criar_lacos(nucleos.size());
  const std::vector<std::uint8_t> laco_do_nucleo = laco_de_cada_nucleo(nucleos, lacos.size());
  tcp::acceptor aceitador{lacos.front()->io};
  asio::steady_timer pausa{lacos.front()->io};
  // Vagas ocupadas: conexões com o socket ainda aberto.
  std::atomic<std::size_t> conexoes{0};
  const Tratador tratador;
  const LimiteDoCorpo limite_do_corpo;

  void aceitar();

  // Chama o tratador contando a passagem do trabalhador (o resgate vê quem está dentro).
  // Com a vaga de tratador: no máximo quatro ao mesmo tempo, somando os laços; um quinto espera
  // o primeiro que sair, de qualquer laço.
  void tratar(Pedido pedido);
  void trabalhar(Laco& laco, std::size_t indice);
  // O laço do núcleo de onde vem o tráfego da conexão; sem a informação, nenhum.
  Laco* laco_do_trafego(int fd) const;
  Laco& laco_para(int fd);
  // Um tratador dentro há mais que espera_para_resgate, com trabalhador livre: a E/S que ele
  // colheu e ainda não executou (e a espera pela rede) passa a outro, acordado por um post.
  // Sem nenhum tratador em andamento, dorme até o próximo.
  void resgatar();

  // As conexões com vaga, em duas listas: as que ainda não mandaram pedido nenhum, na ordem em
  // que chegaram, e as outras. No teto, a vaga sai da mais velha das primeiras; sem nenhuma,
  // da que está parada (sem ler nem escrever nada) há mais tempo, se passou do limiar. Quem lê
  // ou escreve no ritmo normal nunca perde a vaga: sem ninguém para ceder, sai a nova.
  void incluir(Conexao& conexao);
  void primeiro_pedido(Conexao& conexao);
  void retirar(Conexao& conexao);
  std::shared_ptr<Conexao> quem_cede_a_vaga();

 private:
  friend class Conexao;
  // Lista intrusiva (os ponteiros ficam nas conexões), sob o mutex: muda ao abrir, no primeiro
  // pedido e ao fechar uma conexão (quem fecha ou cede a vaga sai na hora, e a varredura nunca
  // passa por ela); o progresso é um instante atômico em cada uma, lido só no teto.
  struct Lista {
    Conexao* primeira = nullptr;
    Conexao* ultima = nullptr;
  };
  void ligar(Lista& lista, Conexao& conexao);
  void desligar(Conexao& conexao);
  std::mutex mutex_;
  Lista sem_pedido_;
  Lista com_pedido_;

  std::counting_semaphore<limites::trabalhadores> vagas_de_tratador_{limites::trabalhadores};
  std::atomic<bool> resgate_dormindo_{false};
  std::size_t proximo_laco_ = 0;  // sem o núcleo de uma conexão, os laços em rodízio
};

namespace {
thread_local Trabalhador* trabalhador_desta_thread = nullptr;
}  // namespace

void Nucleo::tratar(Pedido pedido) {
  auto* eu = trabalhador_desta_thread;
  if (eu) {
    eu->entrada.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                      std::memory_order_relaxed);
    // Entrada com ordem total contra a do resgate que vai dormir: ou ele vê esta entrada, ou
    // esta thread o vê dormindo e o acorda.
    eu->passagens.fetch_add(1, std::memory_order_seq_cst);
    if (resgate_dormindo_.load(std::memory_order_seq_cst) &&
        resgate_dormindo_.exchange(false, std::memory_order_seq_cst)) {
      resgate_dormindo_.notify_one();
    }
  }
  vagas_de_tratador_.acquire();
  tratador(std::move(pedido));
  vagas_de_tratador_.release();
  if (eu) eu->passagens.fetch_add(1, std::memory_order_release);
}

void Nucleo::trabalhar(Laco& laco, std::size_t indice) {
  trabalhador_desta_thread = &laco.trabalhadores[indice];
  laco.io.run();
}

// O núcleo em que o kernel processou o tráfego da conexão (no loopback, o do cliente).
Laco* Nucleo::laco_do_trafego(int fd) const {
  int nucleo = -1;
  socklen_t tamanho = sizeof nucleo;
  if (::getsockopt(fd, SOL_SOCKET, SO_INCOMING_CPU, &nucleo, &tamanho) == 0 && nucleo >= 0 &&
      static_cast<std::size_t>(nucleo) < laco_do_nucleo.size()) {
    return lacos[laco_do_nucleo[static_cast<std::size_t>(nucleo)]].get();
  }
  return nullptr;
}

Laco& Nucleo::laco_para(int fd) {
  if (lacos.size() == 1) return *lacos.front();
  if (auto* laco = laco_do_trafego(fd)) return *laco;
  return *lacos[proximo_laco_++ % lacos.size()];
}

void Nucleo::resgatar() {
  struct Visto {
    std::array<std::uint64_t, limites::trabalhadores> passagens{};
    std::array<std::uint64_t, limites::trabalhadores> resgatadas{};
  };
  std::vector<Visto> vistos(lacos.size());
  auto alguem_dentro = [this] {
    for (const auto& laco : lacos) {
      for (const auto& trabalhador : laco->trabalhadores) {
        if (trabalhador.passagens.load(std::memory_order_seq_cst) % 2 == 1) return true;
      }
    }
    return false;
  };
  using relogio = std::chrono::steady_clock;
  auto proximo_olhar = relogio::now() + limites::espera_para_resgate;
  for (;;) {
    std::this_thread::sleep_until(proximo_olhar);
    auto agora = relogio::now();
    proximo_olhar = agora + limites::intervalo_do_resgate;
    bool movimento = false;
    std::size_t dentro_no_total = 0;
    for (std::size_t l = 0; l < lacos.size(); ++l) {
      auto& laco = *lacos[l];
      auto& visto = vistos[l];
      bool resgatar = false;
      std::size_t dentro = 0;
      for (std::size_t i = 0; i < laco.trabalhadores.size(); ++i) {
        auto passagens = laco.trabalhadores[i].passagens.load(std::memory_order_acquire);
        if (passagens != visto.passagens[i]) movimento = true;
        if (passagens % 2 == 1 && passagens != visto.resgatadas[i]) {
          // Dentro há espera_para_resgate, e ainda não resgatado: um resgate por tratador
          // demorado basta, porque quem é acordado segue rodando a E/S. Dentro há menos, o
          // próximo olhar é quando ele completar a espera. (A entrada lida pode ser de uma
          // passagem mais nova, e então é mais recente: nunca resgata antes da hora.)
          auto entrada = relogio::time_point(
              relogio::duration(laco.trabalhadores[i].entrada.load(std::memory_order_relaxed)));
          if (agora - entrada >= limites::espera_para_resgate) {
            visto.resgatadas[i] = passagens;
            resgatar = true;
          } else {
            proximo_olhar = std::min(proximo_olhar, entrada + limites::espera_para_resgate);
          }
        }
        if (passagens % 2 == 1) ++dentro;
        visto.passagens[i] = passagens;
      }
      // Com todos dentro, ninguém acordaria: o post esperaria o primeiro que sair, que já roda a
      // E/S de qualquer jeito.
      if (resgatar && dentro < limites::trabalhadores) asio::post(laco.io, [] {});
      dentro_no_total += dentro;
    }
    if (movimento || dentro_no_total > 0) continue;
    resgate_dormindo_.store(true, std::memory_order_seq_cst);
    if (alguem_dentro()) {
      resgate_dormindo_.store(false, std::memory_order_relaxed);
      continue;
    }
    resgate_dormindo_.wait(true, std::memory_order_seq_cst);
    // Acordado por uma entrada: ela completa a espera daqui a espera_para_resgate.
    proximo_olhar = relogio::now() + limites::espera_para_resgate;
  }
}

// Uma conexão, com o seu strand: uma thread de cada vez lê, atende e escreve. O pedido é lido
// (cabeça e o corpo que a rota quiser, com prazo), atendido e respondido pela mesma thread, sem
// fila entre threads; uma escrita que não cabe de uma vez espera o socket sem prender a thread.
using Strand = asio::strand<asio::io_context::executor_type>;
// Socket e temporizador com o tipo do strand, e não o executor polimórfico: cada operação
// copiava e destruía um any_io_executor.
using Soquete = asio::basic_stream_socket<tcp, Strand>;
using Temporizador =
    asio::basic_waitable_timer<std::chrono::steady_clock,
                               asio::wait_traits<std::chrono::steady_clock>, Strand>;

namespace {

// O fd num socket novo do strand, não bloqueante (no aceite e na troca de laço). Sem socket, e
// com o fd fechado, se o reator não o aceitou.
std::optional<Soquete> assumir(const Strand& strand, int fd) {
  beast::error_code erro;
  Soquete socket(strand);
  socket.assign(tcp::v4(), fd, erro);
  if (erro) {
    ::close(fd);
    return std::nullopt;
  }
  socket.native_non_blocking(true, erro);
  return socket;
}

}  // namespace

class Conexao : public std::enable_shared_from_this<Conexao> {
 public:
  Conexao(Laco& laco, Strand strand, Soquete socket, std::shared_ptr<Nucleo> nucleo)
      : strand_(std::move(strand)),
        socket_(std::move(socket)),
        prazo_(strand_),
        nucleo_(std::move(nucleo)),
        laco_(&laco) {
    ++nucleo_->conexoes;
    progresso();
    nucleo_->incluir(*this);
  }
  ~Conexao() {
    liberar_vaga();
    if (cliente_da_casa_) --laco_->clientes_da_casa;
  }

  void comecar() {
    asio::dispatch(strand_, [self = shared_from_this()] { self->ler_cabeca(); });
  }
  // Fecha a conexão para dar a vaga a outra. Já fora das listas, e a vaga já contada como livre:
  // um aceite seguinte não tira mais uma por causa desta.
  void ceder_vaga() {
    liberar_vaga();
    fechar_no_strand();
  }

  const bhttp::request_header<>& cabeca() const {
    return parser_corpo_ ? parser_corpo_->get().base() : parser_->get().base();
  }

  std::optional<std::string> ler_corpo();
  void responder(Resposta resposta);
  bool aberta() const { return com_vaga_.load(std::memory_order_relaxed); }

 private:
  enum class Passo { Pronto, Esperar, Ceder, Falhou };

  void armar(asio::steady_timer::duration prazo) {
    armar_ate(asio::steady_timer::clock_type::now() + prazo);
  }
  void armar_ate(asio::steady_timer::time_point limite);
  void desarmar() { prazo_ativo_ = false; }
  void esperar_prazo(asio::steady_timer::time_point ate);
  void ler_cabeca();
  void cabeca_lida(beast::error_code erro);
  void conferir_laco();
  void ler_corpo_antes(std::size_t maximo);
  void ler_pedaco_do_corpo();
  void atender();
  void vigiar_saida();
  void recusar(unsigned status, std::string corpo = {});
  void responder_aqui(Resposta resposta);
  void preparar(Resposta resposta, unsigned versao, bool head);
  Passo avancar();
  void continuar(Passo passo);
  void depois_da_resposta();
  void mudar_para(Laco& destino);
  // Quem está fora do strand (o aceite que pede a vaga) o lê sob a trava: ele muda quando a
  // conexão passa para outro laço.
  Strand strand_atual() {
    std::lock_guard trava(troca_de_laco_);
    return strand_;
  }
  void fechar_no_strand();
  void encerrar();
  void descartar_ate_fechar();
  void fechar();

  // Bytes lidos ou escritos, ou um pedido completo: a conexão está viva. Devolve o instante.
  long long progresso() {
    // O relógio grosso (resolução de milissegundos) basta para ordenar conexões paradas, e custa
    // menos que o monotônico fino a cada pedido.
    timespec agora{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &agora);
    auto instante = agora.tv_sec * 1'000'000'000LL + agora.tv_nsec;
    progresso_.store(instante, std::memory_order_relaxed);
    return instante;
  }
  // A vaga volta ao núcleo quando o socket fecha, mesmo que o objeto ainda viva (um tratador
  // fora da E/S ainda segura o pedido).
  void liberar_vaga() {
    if (com_vaga_.exchange(false, std::memory_order_relaxed)) {
      nucleo_->retirar(*this);
      --nucleo_->conexoes;
    }
  }

  friend class Nucleo;

  std::mutex troca_de_laco_;
  Strand strand_;
  Soquete socket_;
  Temporizador prazo_;
  std::shared_ptr<Nucleo> nucleo_;
  // A lista do núcleo em que está e os vizinhos nela (só sob o mutex dele).
  Nucleo::Lista* lista_ = nullptr;
  Conexao* anterior_ = nullptr;
  Conexao* proxima_ = nullptr;
  std::atomic<long long> progresso_{0};
  std::atomic<bool> com_vaga_{true};
  bool pediu_ = false;  // já chegou a cabeça de algum pedido
  beast::flat_buffer buffer_{limites::bytes_de_buffer};
  std::optional<bhttp::request_parser<bhttp::empty_body>> parser_;
  std::optional<bhttp::request_parser<bhttp::buffer_body>> parser_corpo_;
  // O corpo que a rota pediu, já lido antes do tratador; vazio se ela não lê corpo.
  std::optional<std::string> corpo_;
  asio::steady_timer::time_point limite_do_corpo_;
  // O prazo em vigor. Armar e desarmar só mudam estes campos: o temporizador acorda quando a
  // espera pendente vence, confere o prazo de agora e, se ele foi adiado, espera de novo. Um
  // pedido mantido não custa uma operação de temporizador.
  asio::steady_timer::time_point limite_{};
  bool prazo_ativo_ = false;
  asio::steady_timer::time_point fim_da_espera_ = asio::steady_timer::time_point::max();
  // A espera pendente (as substituídas chegam e não valem). Atômico: a do laço anterior ainda
  // pode chegar lá depois de a conexão mudar de laço.
  std::atomic<std::uint64_t> espera_{0};
  // O laço em que está, e a conferência do núcleo do cliente (ver conferir_laco).
  Laco* laco_;
  long long proxima_conferencia_do_laco_ = 0;
  bool cliente_da_casa_ = false;
  int conferencias_fora_ = 0;
  // Para onde passar depois da resposta.
  Laco* laco_do_cliente_ = nullptr;
  bool manter_viva_ = false;
  bool corpo_entregue_ = false;
  // Um pedido entregue ao tratador e ainda sem resposta.
  bool aguardando_resposta_ = false;
  // A resposta dada pelo tratador de dentro dele mesmo: é escrita depois que ele volta, fora da
  // vaga de tratador (um leitor lento ou um arquivo grande não seguram vaga nem chamam o resgate).
  bool dentro_do_tratador_ = false;
  std::optional<Resposta> resposta_adiada_;
  // O descarte antes de fechar: até quando, e quanto já foi jogado fora.
  asio::steady_timer::time_point fim_do_descarte_;
  std::uint64_t descartados_ = 0;

  // A resposta em envio: bytes antes do arquivo, o arquivo, bytes depois (fim do chunked).
  std::string antes_;
  std::size_t enviado_antes_ = 0;
  CorpoDeArquivo arquivo_;
  std::uint64_t enviado_arquivo_ = 0;
  std::string depois_;
  std::size_t enviado_depois_ = 0;
};

void Nucleo::ligar(Lista& lista, Conexao& conexao) {
  conexao.lista_ = &lista;
  conexao.anterior_ = lista.ultima;
  conexao.proxima_ = nullptr;
  (lista.ultima ? lista.ultima->proxima_ : lista.primeira) = &conexao;
  lista.ultima = &conexao;
}

void Nucleo::desligar(Conexao& conexao) {
  auto* lista = std::exchange(conexao.lista_, nullptr);
  if (!lista) return;
  (conexao.anterior_ ? conexao.anterior_->proxima_ : lista->primeira) = conexao.proxima_;
  (conexao.proxima_ ? conexao.proxima_->anterior_ : lista->ultima) = conexao.anterior_;
}

void Nucleo::incluir(Conexao& conexao) {
  std::lock_guard trava(mutex_);
  ligar(sem_pedido_, conexao);
}

void Nucleo::primeiro_pedido(Conexao& conexao) {
  std::lock_guard trava(mutex_);
  if (conexao.lista_ != &sem_pedido_) return;
  desligar(conexao);
  ligar(com_pedido_, conexao);
}

void Nucleo::retirar(Conexao& conexao) {
  std::lock_guard trava(mutex_);
  desligar(conexao);
}

std::shared_ptr<Conexao> Nucleo::quem_cede_a_vaga() {
  std::lock_guard trava(mutex_);
  // Quem está numa lista tem vaga e está vivo (sai dela ao fechar, sob este mutex), mas pode já
  // estar sendo destruído: só vale a que ainda se deixa segurar. A escolhida sai da lista já.
  auto levar = [this](Conexao* conexao) -> std::shared_ptr<Conexao> {
    auto viva = conexao->weak_from_this().lock();
    if (viva) desligar(*conexao);
    return viva;
  };
  for (Conexao* conexao = sem_pedido_.primeira; conexao; conexao = conexao->proxima_) {
    if (auto viva = levar(conexao)) return viva;
  }
  // Parada há mais tempo, e só além do limiar: a varredura só acontece no teto e sem nenhuma
  // conexão sem pedido, e custa menos que manter uma ordem a cada progresso.
  timespec agora{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &agora);
  auto limiar = agora.tv_sec * 1'000'000'000LL + agora.tv_nsec -
                std::chrono::nanoseconds(limites::parada_para_ceder_a_vaga).count();
  Conexao* escolhida = nullptr;
  auto mais_antigo = limiar;
  for (Conexao* conexao = com_pedido_.primeira; conexao; conexao = conexao->proxima_) {
    auto progresso = conexao->progresso_.load(std::memory_order_relaxed);
    if (progresso < mais_antigo) {
      escolhida = conexao;
      mais_antigo = progresso;
    }
  }
  return escolhida ? levar(escolhida) : nullptr;
}

void Nucleo::aceitar() {
  // O aceite é do próprio accept4: o socket novo já nasce close-on-exec e não bloqueante, sem
  // janela entre aceitar e marcar em que um processo lançado por outra thread o herdaria.
  aceitador.async_wait(
      tcp::acceptor::wait_read, [self = shared_from_this()](beast::error_code erro) {
        int fd = erro ? -1
                      : ::accept4(self->aceitador.native_handle(), nullptr, nullptr,
                                  SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          // Nada a aceitar (outro cliente desistiu antes) volta a esperar; falta de descritores e
          // afins pausam; o aceite nunca para.
          if (!erro && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED ||
                        errno == EINTR)) {
            return self->aceitar();
          }
          self->pausa.expires_after(limites::pausa_de_aceite);
          self->pausa.async_wait([self](beast::error_code) { self->aceitar(); });
          return;
        }
        if (self->conexoes.load() >= limites::conexoes) {
          // No teto, alguém que nunca pediu nada ou que está parado cede a vaga; sem ninguém
          // assim, quem sai é a nova.
          auto antiga = self->quem_cede_a_vaga();
          if (!antiga) {
            ::close(fd);
            return self->aceitar();
          }
          antiga->ceder_vaga();
        }
        auto& laco = self->laco_para(fd);
        auto strand = asio::make_strand(laco.io);
        auto socket = assumir(strand, fd);
        if (!socket) return self->aceitar();
        // Sem NODELAY, respostas numa conexão mantida esperam ~40 ms pelo ACK atrasado.
        beast::error_code ignorado;
        socket->set_option(tcp::no_delay(true), ignorado);
        std::make_shared<Conexao>(laco, std::move(strand), std::move(*socket), self)->comecar();
        self->aceitar();
      });
}

void Conexao::armar_ate(asio::steady_timer::time_point limite) {
  limite_ = limite;
  prazo_ativo_ = true;
  // Uma espera que vence antes (ou junto) já vai conferir este prazo.
  if (fim_da_espera_ <= limite) return;
  esperar_prazo(limite);
}

void Conexao::esperar_prazo(asio::steady_timer::time_point ate) {
  fim_da_espera_ = ate;
  auto espera = espera_.fetch_add(1, std::memory_order_relaxed) + 1;
  prazo_.expires_at(ate);
  prazo_.async_wait([self = shared_from_this(), espera](beast::error_code erro) {
    // Substituída por uma espera mais curta, ou deixada no laço anterior.
    if (espera != self->espera_.load(std::memory_order_relaxed)) return;
    self->fim_da_espera_ = asio::steady_timer::time_point::max();
    if (erro || !self->prazo_ativo_) return;
    if (asio::steady_timer::clock_type::now() < self->limite_) {
      return self->esperar_prazo(self->limite_);
    }
    // A operação pendente termina com erro e quem a esperava decide: fechar, quase sempre; um
    // corpo que não chegou a tempo vira corpo ilegível para a rota, que ainda responde.
    beast::error_code ignorado;
    self->socket_.cancel(ignorado);
  });
}

void Conexao::ler_cabeca() {
  parser_corpo_.reset();
  parser_.emplace();
  parser_->header_limit(limites::bytes_de_cabecalho);
  // O limite do corpo vale só quando a rota o lê; aqui, qualquer tamanho.
  parser_->body_limit(boost::none);
  corpo_.reset();
  corpo_entregue_ = false;
  armar(limites::prazo_de_cabecalho);
  bhttp::async_read_header(socket_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code erro, std::size_t) {
                             self->cabeca_lida(erro);
                           });
}

void Conexao::cabeca_lida(beast::error_code erro) {
  desarmar();
  auto agora = progresso();
  // O núcleo vale o de agora, com o pedido recém-chegado; depois da resposta, o último pacote
  // pode ser só a confirmação dela, processada no núcleo de quem a escreveu.
  if (!erro && agora >= proxima_conferencia_do_laco_ && nucleo_->lacos.size() > 1) {
    proxima_conferencia_do_laco_ =
        agora + std::chrono::nanoseconds(limites::conferencia_do_laco).count();
    conferir_laco();
  }
  if (erro == bhttp::error::header_limit || erro == bhttp::error::buffer_overflow) {
    return recusar(431);
  }
  if (erro == bhttp::error::bad_version &&
      versao_acima_de_11({static_cast<const char*>(buffer_.data().data()), buffer_.size()})) {
    return recusar(505, std::string(texto_do_505));
  }
  if (erro) return pedido_malformado(erro) ? recusar(400) : fechar();
  if (!pediu_) {
    pediu_ = true;
    nucleo_->primeiro_pedido(*this);
  }
  const auto& cabeca = parser_->get();
  if (static_cast<std::size_t>(std::distance(cabeca.begin(), cabeca.end())) >
      limites::campos_de_cabecalho) {
    return recusar(431);
  }
  // Transfer-Encoding que não termina em chunked: não há como saber onde o corpo acaba, e
  // tratá-lo como ausente faria do corpo o próximo pedido.
  if (cabeca.count(bhttp::field::transfer_encoding) > 0 && !parser_->chunked()) {
    return recusar(400);
  }
  manter_viva_ = manter_viva(cabeca);
  // O corpo que a rota quer é lido aqui, sob prazo, antes do tratador: nenhum tratador espera
  // a rede. Sem corpo, ou rota que não lê corpo, o tratador vem direto.
  auto maximo = std::min<std::size_t>(
      nucleo_->limite_do_corpo(cabeca.method_string(), cabeca.target()), limites::bytes_de_corpo);
  if (parser_->is_done()) corpo_ = std::string{};
  if (maximo == 0 || parser_->is_done()) return atender();
  ler_corpo_antes(maximo);
}

void Conexao::ler_corpo_antes(std::size_t maximo) {
  parser_corpo_.emplace(std::move(*parser_));
  // Um prazo para o corpo inteiro, não por pedaço: um cliente que pinga um byte de cada vez não
  // segura a conexão além dele.
  limite_do_corpo_ = asio::steady_timer::clock_type::now() + limites::prazo_de_corpo;
  corpo_.emplace(maximo, '\0');
  // 100 Continue só quando o corpo vai mesmo ser lido, e nunca para HTTP/1.0.
  const auto& cabeca = this->cabeca();
  if (cabeca.version() < 11 || !beast::iequals(cabeca[bhttp::field::expect], "100-continue")) {
    return ler_pedaco_do_corpo();
  }
  auto interina = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
  armar(limites::prazo_de_escrita);
  asio::async_write(socket_, asio::buffer(*interina),
                    [self = shared_from_this(), interina](beast::error_code erro, std::size_t) {
                      self->desarmar();
                      if (erro) return self->fechar();
                      self->ler_pedaco_do_corpo();
                    });
}

// Lê direto para corpo_ até o corpo acabar ou corpo_ encher; o que passar disso fica sem ler
// (e a conexão fecha depois da resposta).
void Conexao::ler_pedaco_do_corpo() {
  auto& destino = parser_corpo_->get().body();
  std::size_t lido = destino.data ? corpo_->size() - destino.size : 0;
  if (parser_corpo_->is_done() || lido == corpo_->size()) {
    corpo_->resize(lido);
    return atender();
  }
  destino.data = corpo_->data() + lido;
  destino.size = corpo_->size() - lido;
  armar_ate(limite_do_corpo_);
  bhttp::async_read_some(socket_, buffer_, *parser_corpo_,
                         [self = shared_from_this()](beast::error_code erro, std::size_t lidos) {
                           self->desarmar();
                           if (lidos > 0) self->progresso();
                           // need_buffer só diz que o destino encheu.
                           if (erro && erro != bhttp::error::need_buffer) {
                             // Malformado, cortado (fim da escrita do cliente), linha de chunk
                             // grande demais, prazo vencido: quem decide a resposta é a rota,
                             // que vê um corpo ilegível; a conexão fecha depois dela.
                             self->corpo_.reset();
                             self->manter_viva_ = false;
                             return self->atender();
                           }
                           self->ler_pedaco_do_corpo();
                         });
}

void Conexao::atender() {
  // O tratador roda aqui, nesta thread e no strand desta conexão.
  aguardando_resposta_ = true;
  dentro_do_tratador_ = true;
  nucleo_->tratar(Pedido(shared_from_this()));
  dentro_do_tratador_ = false;
  if (resposta_adiada_) return responder_aqui(*std::exchange(resposta_adiada_, std::nullopt));
  // O pedido foi para outra thread (o login espera o navegador): se o cliente fechar a conexão
  // enquanto isso, ela fecha aqui também, sem socket em CLOSE_WAIT e sem trabalho para ninguém.
  if (aguardando_resposta_) vigiar_saida();
}

void Conexao::vigiar_saida() {
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code erro) {
    if (erro || !self->aguardando_resposta_) return;
    char byte;
    auto n = ::recv(self->socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      return self->fechar();
    }
    // Sem nada de fato, vigia de novo; com bytes (o próximo pedido), o cliente está aí.
    if (n < 0) self->vigiar_saida();
  });
}

// Respostas da própria camada (pedido malformado, versão, limites): a conexão fecha depois.
void Conexao::recusar(unsigned status, std::string corpo) {
  manter_viva_ = false;
  Resposta resposta = Resposta::vazia(status);
  if (!corpo.empty()) resposta.corpo = std::move(corpo);
  preparar(std::move(resposta), 11, false);
  continuar(avancar());
}

std::optional<std::string> Conexao::ler_corpo() {
  if (corpo_entregue_ || !corpo_) return std::nullopt;
  corpo_entregue_ = true;
  return std::move(*corpo_);
}

void Conexao::responder(Resposta resposta) {
  // Quase sempre já estamos no strand (o tratador roda nele); uma resposta dada de outra
  // thread vai para lá.
  if (strand_.running_in_this_thread()) {
    if (dentro_do_tratador_) {
      resposta_adiada_.emplace(std::move(resposta));
      return;
    }
    return responder_aqui(std::move(resposta));
  }
  asio::dispatch(strand_, [self = shared_from_this(), resposta = std::move(resposta)]() mutable {
    self->responder_aqui(std::move(resposta));
  });
}

void Conexao::responder_aqui(Resposta resposta) {
  aguardando_resposta_ = false;
  const auto& cabeca = this->cabeca();
  // Corpo não lido (ou lido pela metade) deixaria lixo antes do próximo pedido.
  bool corpo_terminado = parser_corpo_ ? parser_corpo_->is_done() : parser_->is_done();
  if (!corpo_terminado) manter_viva_ = false;
  preparar(std::move(resposta), cabeca.version(), cabeca.method() == bhttp::verb::head);
  continuar(avancar());
}

void Conexao::preparar(Resposta resposta, unsigned versao, bool head) {
  std::uint64_t tamanho = 0;
  if (auto* texto = std::get_if<std::string>(&resposta.corpo)) tamanho = texto->size();
  if (auto* arquivo = std::get_if<CorpoDeArquivo>(&resposta.corpo)) tamanho = arquivo->tamanho;
  bool chunked =
      !sem_corpo(resposta.status) && versao != 10 && tamanho >= limites::limiar_de_chunked;

  // A cabeça montada direto no texto que vai para o socket: só textos fixos e números, na
  // ordem Date, Server, os campos da resposta, Connection, o tamanho. (O serializador do Beast
  // custava a maior parte do trabalho de cada pedido de arquivo pequeno.)
  antes_.clear();
  antes_ += versao == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  acrescentar_numero(antes_, resposta.status);
  antes_ += ' ';
  auto razao = bhttp::obsolete_reason(static_cast<bhttp::status>(resposta.status));
  antes_.append(razao.data(), razao.size());
  antes_ += "\r\nDate: ";
  antes_ += data_http();
  antes_ += "\r\nServer: ";
  antes_ += nome_do_servidor;
  antes_ += "\r\n";
  for (const auto& campo : resposta.campos) {
    antes_ += campo.nome;
    antes_ += ": ";
    antes_ += campo.valor;
    antes_ += "\r\n";
  }
  // O cliente fica sabendo quando a conexão fecha depois desta resposta, e o de HTTP/1.0 que
  // pediu keep-alive, que ela continua.
  if (!manter_viva_) {
    antes_ += "Connection: close\r\n";
  } else if (versao == 10) {
    antes_ += "Connection: keep-alive\r\n";
  }
  if (chunked) {
    antes_ += "Transfer-Encoding: chunked\r\n";
  } else if (!sem_corpo(resposta.status)) {
    antes_ += "Content-Length: ";
    acrescentar_numero(antes_, tamanho);
    antes_ += "\r\n";
  }
  antes_ += "\r\n";
  enviado_antes_ = enviado_arquivo_ = enviado_depois_ = 0;
  arquivo_ = {};
  depois_.clear();
  if (head || sem_corpo(resposta.status) || tamanho == 0) return;
  if (chunked) {
    // Um único chunk do tamanho do corpo: o arquivo sai inteiro por sendfile entre as molduras.
    char hexa[20];
    auto fim = std::to_chars(hexa, hexa + sizeof hexa, tamanho, 16).ptr;
    antes_.append(hexa, fim);
    antes_ += "\r\n";
    depois_ = "\r\n0\r\n\r\n";
  }
  if (auto* texto = std::get_if<std::string>(&resposta.corpo)) {
    antes_ += *texto;
  } else if (auto* arquivo = std::get_if<CorpoDeArquivo>(&resposta.corpo)) {
    arquivo_ = std::move(*arquivo);
  }
}

// Escreve o que der sem bloquear: Pronto quando tudo saiu, Esperar quando o socket encheu, Ceder
// quando um envio inteiro (bytes_por_envio) já saiu nesta vez e ainda falta: as outras conexões do
// laço passam antes do resto.
Conexao::Passo Conexao::avancar() {
  const int fd = socket_.native_handle();
  const std::uint64_t tamanho_arquivo = arquivo_.arquivo ? arquivo_.tamanho : 0;
  std::uint64_t resta_nesta_vez = limites::bytes_por_envio;
  for (;;) {
    ssize_t n;
    if (enviado_antes_ < antes_.size()) {
      if (resta_nesta_vez == 0) return Passo::Ceder;
      auto falta = antes_.size() - enviado_antes_;
      auto quanto = static_cast<std::size_t>(std::min<std::uint64_t>(falta, resta_nesta_vez));
      // MSG_MORE junta a cabeça e o começo do arquivo no mesmo segmento.
      bool mais = quanto < falta || enviado_arquivo_ < tamanho_arquivo || !depois_.empty();
      n = ::send(fd, antes_.data() + enviado_antes_, quanto, MSG_NOSIGNAL | (mais ? MSG_MORE : 0));
      if (n >= 0) enviado_antes_ += static_cast<std::size_t>(n);
    } else if (enviado_arquivo_ < tamanho_arquivo) {
      if (resta_nesta_vez == 0) return Passo::Ceder;
      off_t posicao = static_cast<off_t>(enviado_arquivo_);
      n = ::sendfile(fd, arquivo_.arquivo->get(), &posicao,
                     std::min(tamanho_arquivo - enviado_arquivo_, resta_nesta_vez));
      // O arquivo encolheu durante o envio: o tamanho prometido não será cumprido.
      if (n == 0) return Passo::Falhou;
      if (n > 0) enviado_arquivo_ += static_cast<std::uint64_t>(n);
    } else if (enviado_depois_ < depois_.size()) {
      n = ::send(fd, depois_.data() + enviado_depois_, depois_.size() - enviado_depois_,
                 MSG_NOSIGNAL);
      if (n >= 0) enviado_depois_ += static_cast<std::size_t>(n);
    } else {
      return Passo::Pronto;
    }
    if (n > 0) resta_nesta_vez -= std::min(static_cast<std::uint64_t>(n), resta_nesta_vez);
    if (n < 0 && errno != EINTR) {
      return errno == EAGAIN || errno == EWOULDBLOCK ? Passo::Esperar : Passo::Falhou;
    }
  }
}

void Conexao::continuar(Passo passo) {
  switch (passo) {
    case Passo::Pronto:
      return depois_da_resposta();
    case Passo::Falhou:
      return fechar();
    case Passo::Ceder:
      progresso();
      // Duas voltas pela fila: o que o reator colher até lá (o pedido pequeno de outra conexão)
      // roda antes do próximo envio, e não depois dele.
      asio::post(strand_, [self = shared_from_this()] {
        asio::post(self->strand_, [self] { self->continuar(self->avancar()); });
      });
      return;
    case Passo::Esperar:
      // O prazo conta a partir do último progresso: um leitor lento mas vivo termina.
      armar(limites::prazo_de_escrita);
      socket_.async_wait(tcp::socket::wait_write,
                         [self = shared_from_this()](beast::error_code erro) {
                           self->desarmar();
                           if (erro) return self->fechar();
                           // O cliente leu o bastante para o socket aceitar mais.
                           self->progresso();
                           self->continuar(self->avancar());
                         });
  }
}

// As threads de um cliente costumam conectar do mesmo núcleo e só depois se espalhar: a escolha
// feita no aceite deixaria um laço com as conexões de dois clientes e o outro parado. A conexão
// passa para o laço do núcleo do seu cliente, visto assim em duas conferências seguidas, quando o
// laço dela atende clientes do próprio núcleo (é o laço de outro cliente) ou quando o do cliente
// já atende clientes do núcleo dele (as outras conexões dele: um cliente que mudou de núcleo entre
// conectar uma e outra não fica com elas em dois laços, disputando os núcleos com ele). A conexão
// de um cliente sozinho que muda de núcleo fica onde está: mudar não juntaria nada.
void Conexao::conferir_laco() {
  auto* do_cliente = nucleo_->laco_do_trafego(socket_.native_handle());
  bool da_casa = !do_cliente || do_cliente == laco_;
  if (da_casa != cliente_da_casa_) {
    laco_->clientes_da_casa += da_casa ? 1 : -1;
    cliente_da_casa_ = da_casa;
  }
  if (da_casa || (laco_->clientes_da_casa.load(std::memory_order_relaxed) == 0 &&
                  do_cliente->clientes_da_casa.load(std::memory_order_relaxed) == 0)) {
    conferencias_fora_ = 0;
  } else if (++conferencias_fora_ >= 2) {
    laco_do_cliente_ = do_cliente;
  }
}

void Conexao::depois_da_resposta() {
  progresso();
  arquivo_ = {};
  antes_.clear();
  depois_.clear();
  if (!manter_viva_) return encerrar();
  if (auto* destino = std::exchange(laco_do_cliente_, nullptr); destino && destino != laco_) {
    // Num handler novo: a troca muda o strand da conexão, e quem chamou ainda roda no antigo.
    asio::post(strand_, [self = shared_from_this(), destino] { self->mudar_para(*destino); });
    return;
  }
  ler_cabeca();
}

// Entre dois pedidos, sem escrita pendente: o socket sai do reator deste laço e entra no do
// outro, com strand e temporizador novos. A espera do temporizador antigo volta cancelada.
void Conexao::mudar_para(Laco& destino) {
  beast::error_code erro;
  int fd = socket_.release(erro);
  if (erro) return fechar();
  auto strand = asio::make_strand(destino.io);
  auto socket = assumir(strand, fd);
  if (!socket) return fechar();
  socket_ = std::move(*socket);
  laco_ = &destino;
  conferencias_fora_ = 0;
  prazo_ = Temporizador(strand);
  espera_.fetch_add(1, std::memory_order_relaxed);
  fim_da_espera_ = asio::steady_timer::time_point::max();
  {
    std::lock_guard trava(troca_de_laco_);
    strand_ = strand;
  }
  asio::post(strand, [self = shared_from_this()] { self->ler_cabeca(); });
}

void Conexao::fechar_no_strand() {
  asio::dispatch(strand_atual(), [self = shared_from_this()] {
    // A conexão mudou de laço depois do dispatch: o fechamento vai para o strand de agora.
    if (!self->strand_atual().running_in_this_thread()) return self->fechar_no_strand();
    self->fechar();
  });
}

// Fechamento educado: fim da escrita, e o que ainda chegar é lido e jogado fora, com prazo e
// teto de bytes.
void Conexao::encerrar() {
  beast::error_code ignorado;
  socket_.shutdown(tcp::socket::shutdown_send, ignorado);
  fim_do_descarte_ = asio::steady_timer::clock_type::now() + limites::prazo_de_fechamento;
  descartados_ = 0;
  armar_ate(fim_do_descarte_);
  descartar_ate_fechar();
}

void Conexao::descartar_ate_fechar() {
  buffer_.clear();
  socket_.async_read_some(buffer_.prepare(limites::bytes_de_buffer),
                          [self = shared_from_this()](beast::error_code erro, std::size_t lidos) {
                            if (erro) return self->fechar();
                            // Um cliente que manda sem parar faz toda leitura terminar na hora, sem
                            // nunca ficar pendente: o cancelamento do prazo não a alcança. Prazo e
                            // teto são conferidos aqui.
                            self->descartados_ += lidos;
                            if (self->descartados_ >= limites::bytes_de_fechamento ||
                                asio::steady_timer::clock_type::now() >= self->fim_do_descarte_) {
                              return self->fechar();
                            }
                            self->descartar_ate_fechar();
                          });
}

void Conexao::fechar() {
  // A espera pendente segura a conexão: cancelada, a vaga se solta já.
  desarmar();
  prazo_.cancel();
  beast::error_code ignorado;
  socket_.close(ignorado);
  liberar_vaga();
}

Pedido::Pedido(std::shared_ptr<Conexao> conexao) : conexao_(std::move(conexao)) {}
Pedido::Pedido(Pedido&&) noexcept = default;
Pedido& Pedido::operator=(Pedido&& outro) noexcept {
  if (this != &outro) {
    if (conexao_) conexao_->responder(Resposta::vazia(500));
    conexao_ = std::move(outro.conexao_);
  }
  return *this;
}
Pedido::~Pedido() {
  if (conexao_) conexao_->responder(Resposta::vazia(500));
}

std::string_view Pedido::metodo() const {
  return conexao_->cabeca().method_string();
}
std::string_view Pedido::alvo() const {
  return conexao_->cabeca().target();
}
unsigned Pedido::versao() const {
  return conexao_->cabeca().version();
}

std::optional<std::string_view> Pedido::cabecalho(std::string_view nome) const {
  for (const auto& campo : conexao_->cabeca()) {
    if (beast::iequals(campo.name_string(), nome)) return campo.value();
  }
  return std::nullopt;
}

std::size_t Pedido::quantos(std::string_view nome) const {
  return conexao_->cabeca().count(nome);
}

std::optional<std::string> Pedido::ler_corpo() {
  return conexao_->ler_corpo();
}

bool Pedido::cliente_presente() const {
  return conexao_ && conexao_->aberta();
}

void Pedido::responder(Resposta resposta) {
  auto conexao = std::move(conexao_);
  conexao->responder(std::move(resposta));
}

std::expected<void, std::error_code> ouvir(std::string_view host, std::uint16_t porta,
                                           Tratador tratador, LimiteDoCorpo limite_do_corpo) {
  beast::error_code erro;
  auto endereco = asio::ip::make_address_v4(host, erro);
  if (erro) invariante_quebrada("endereço fixo");
  tcp::endpoint ponto{endereco, porta};

  auto nucleo = std::make_shared<Nucleo>(std::move(tratador), std::move(limite_do_corpo));
  auto& aceitador = nucleo->aceitador;
  // reuse_address só deixa religar sobre conexões em TIME_WAIT; sem SO_REUSEPORT, um segundo
  // bind no mesmo endereço falha com EADDRINUSE.
  aceitador.open(ponto.protocol(), erro);
  if (!erro) fechar_ao_executar(aceitador.native_handle());
  if (!erro) aceitador.set_option(tcp::acceptor::reuse_address(true), erro);
  if (!erro) aceitador.native_non_blocking(true, erro);
  if (!erro) aceitador.bind(ponto, erro);
  if (!erro) aceitador.listen(tcp::socket::max_listen_connections, erro);
  // Os erros do socket no Linux são errno: o código vale em qualquer idioma, o texto vem traduzido.
  if (erro) return std::unexpected(std::error_code(erro.value(), std::system_category()));
  nucleo->aceitar();
  // Os trabalhadores são as threads de E/S: cada um lê, atende e escreve os seus pedidos.
  for (auto& laco : nucleo->lacos) {
    for (std::size_t i = 0; i < laco->trabalhadores.size(); ++i) {
      iniciar_thread([nucleo, &laco = *laco, i] {
        bloquear_sigpipe_nesta_thread();
        nucleo->trabalhar(laco, i);
      });
    }
  }
  iniciar_thread([nucleo] { nucleo->resgatar(); });
  return {};
}

}  // namespace servidor::http
