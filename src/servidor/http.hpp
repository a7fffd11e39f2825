#pragma once

// Camada HTTP sobre Boost.Beast: aceita conexões e lê cabeças de pedido em threads de E/S
// próprias, entrega cada pedido completo a quem chamar receber() (os trabalhadores) e escreve
// as respostas sem prender o trabalhador. Nenhum tipo do Beast aparece aqui.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Corpo lido do disco enquanto é enviado.
struct CorpoDeArquivo {
  Descritor arquivo;
  std::uint64_t tamanho = 0;
};

// Nome e valor são sempre textos fixos do programa (nada de montar cabeçalho a cada resposta).
struct Campo {
  std::string_view nome;
  std::string_view valor;
};

struct Resposta {
  unsigned status = 200;
  // Cabeçalhos deste sistema, na ordem em que vão; Date e Server vêm antes, o tamanho depois.
  std::vector<Campo> campos;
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

  // Lê o corpo até `maximo` bytes (no máximo limites::bytes_de_corpo), esperando a rede sob
  // prazo; o resto não é lido. Vazio se o cliente sumiu, o prazo venceu, o corpo veio
  // malformado ou já foi lido. Com "Expect: 100-continue", o 100 sai aqui.
  std::optional<std::string> ler_corpo(std::size_t maximo);

  void responder(Resposta resposta);

 private:
  std::shared_ptr<Conexao> conexao_;
};

class Nucleo;

// O servidor de escuta. Vive enquanto houver quem o segure; as threads de E/S o seguram.
class Servidor {
 public:
  // Liga host:porta (uso exclusivo do endereço) e põe as threads de E/S para rodar.
  // O erro é o texto da falha de bind/listen.
  static std::expected<std::shared_ptr<Servidor>, std::string> ouvir(std::string_view host,
                                                                     std::uint16_t porta);

  // Bloqueia até o próximo pedido; vazio só se o servidor deixar de existir.
  std::optional<Pedido> receber();

  explicit Servidor(std::shared_ptr<Nucleo> nucleo) : nucleo_(std::move(nucleo)) {}

 private:
  std::shared_ptr<Nucleo> nucleo_;
};

}  // namespace servidor::http
