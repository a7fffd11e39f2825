#pragma once

// Camada HTTP sobre Boost.Beast: um laço de eventos por núcleo, e no máximo quatro pedidos
// atendidos ao mesmo tempo. Cada pedido é lido (a cabeça e o corpo que a rota quiser, com prazo),
// atendido e começa a ser escrito pela mesma thread, sem fila entre threads; o resto de uma
// resposta grande sai pelo laço, em envios. Nenhum tratador espera a rede.
// Nenhum tipo do Beast aparece aqui.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace servidor::http {

// Descritor de arquivo com dono.
class Descritor {
 public:
  Descritor() = default;
  explicit Descritor(int fd) : fd_(fd) {}
  Descritor(Descritor&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}
  Descritor& operator=(Descritor&& outro) noexcept;
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Corpo lido do disco enquanto é enviado: o descritor e o tamanho conferido neste pedido (o
// prometido no Content-Length). O descritor pode servir a várias respostas ao mesmo tempo: o
// envio lê por posição, sem mexer na posição dele.
struct CorpoDeArquivo {
  std::shared_ptr<const Descritor> arquivo;
  std::uint64_t tamanho = 0;
};

// Nome e valor são sempre textos fixos do programa (nada de montar cabeçalho a cada resposta).
struct Campo {
  std::string_view nome;
  std::string_view valor;
};

// Os cabeçalhos de uma resposta, sem alocar: nenhuma resposta deste sistema tem mais que cinco.
class Campos {
 public:
  Campos() = default;
  Campos(std::initializer_list<Campo> lista) : quantos_(std::min(lista.size(), maximo)) {
    std::copy_n(lista.begin(), quantos_, campos_.begin());
  }
  const Campo* begin() const { return campos_.data(); }
  const Campo* end() const { return campos_.data() + quantos_; }
  std::size_t size() const { return quantos_; }
  const Campo& operator[](std::size_t i) const { return campos_[i]; }

 private:
  static constexpr std::size_t maximo = 5;
  std::array<Campo, maximo> campos_{};
  std::size_t quantos_ = 0;
};

struct Resposta {
  unsigned status = 200;
  // Cabeçalhos deste sistema, na ordem em que vão; Date e Server vêm antes, o tamanho depois.
  Campos campos;
  std::variant<std::monostate, std::string, CorpoDeArquivo> corpo;

  static Resposta vazia(unsigned status) {
    return Resposta{.status = status, .campos = {}, .corpo = {}};
  }
};

class Conexao;

// Um pedido completo (a cabeça já lida). Dono único: responder() ou o destrutor fecham o ciclo;
// um pedido largado sem resposta recebe 500.
class Pedido {
 public:
  explicit Pedido(std::shared_ptr<Conexao> conexao);
  Pedido(Pedido&&) noexcept;
  Pedido& operator=(Pedido&&) noexcept;
  ~Pedido();

  std::string_view metodo() const;
  std::string_view alvo() const;
  unsigned versao() const;  // 10 ou 11
  // Valor do primeiro cabeçalho com esse nome (sem distinção de caixa), se houver.
  std::optional<std::string_view> cabecalho(std::string_view nome) const;
  // Quantos cabeçalhos têm esse nome (sem distinção de caixa).
  std::size_t quantos(std::string_view nome) const;

  // O corpo, já lido pela E/S até o limite da rota (nunca espera a rede); o que passou do
  // limite não é lido, e a conexão fecha depois da resposta. Vazio quando ilegível (malformado,
  // cortado pelo cliente, prazo vencido), já entregue, ou quando a rota não lê corpo.
  std::optional<std::string> ler_corpo();

  // Pode ser chamado de qualquer thread: a escrita vai para a thread de E/S da conexão. De dentro
  // do tratador, ela começa quando ele volta: a vaga de tratador não fica presa na escrita.
  void responder(Resposta resposta);

  // Se o cliente ainda espera a resposta (de qualquer thread). Um pedido que sai da thread de
  // E/S sem resposta tem a conexão vigiada: o cliente que fecha a dele a fecha aqui também.
  bool cliente_presente() const;

 private:
  std::shared_ptr<Conexao> conexao_;
};

// Responde um pedido (chamado num trabalhador, um pedido por vez em cada um).
using Tratador = std::function<void(Pedido)>;
// Quantos bytes do corpo a rota de método e alvo lê (0: nenhum), decidido só com a cabeça.
using LimiteDoCorpo = std::function<std::size_t(std::string_view metodo, std::string_view alvo)>;

// Liga host:porta (uso exclusivo do endereço) e põe os trabalhadores para rodar, cada um
// chamando `tratador`. O servidor vive com o processo: os trabalhadores o seguram. O erro é o do
// bind/listen, com o código do sistema (que diz "endereço em uso" em qualquer idioma).
std::expected<void, std::error_code> ouvir(std::string_view host, std::uint16_t porta,
                                           Tratador tratador, LimiteDoCorpo limite_do_corpo);

}  // namespace servidor::http
