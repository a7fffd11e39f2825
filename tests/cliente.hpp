#pragma once

// Cliente HTTP cru para os testes: bytes exatos na ida, respostas analisadas pelo Beast na volta.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace teste {

struct RespostaLida {
  unsigned status = 0;
  unsigned versao = 0;
  std::string razao;
  std::vector<std::pair<std::string, std::string>> campos;  // na ordem do fio
  std::string corpo;

  std::optional<std::string> campo(std::string_view nome) const;
  std::vector<std::string> nomes() const;
};

class Cliente {
 public:
  // Conecta em 127.0.0.1:47563; leituras desistem depois do prazo (o teste falha, não trava).
  explicit Cliente(std::chrono::milliseconds prazo = std::chrono::seconds(5));
  Cliente(Cliente&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}
  Cliente(const Cliente&) = delete;
  ~Cliente();

  void enviar(std::string_view bytes);
  // Fim da escrita deste lado (meio-fechamento): o servidor lê EOF e ainda pode responder.
  void fechar_escrita();
  // Próxima resposta inteira; vazia se a conexão fechou ou o prazo venceu antes.
  std::optional<RespostaLida> ler_resposta(bool head = false);
  // Lê até o servidor fechar a conexão (ou o prazo vencer); devolve o que chegou.
  std::string ler_ate_fechar();
  // O servidor fechou a conexão (EOF) sem mandar mais nada?
  bool fechada();
  // Manda `byte` sem parar, tão rápido quanto o servidor aceitar, até ele fechar a conexão ou o
  // prazo vencer; devolve quanto tempo passou.
  std::chrono::milliseconds enviar_sem_fim(char byte, std::chrono::milliseconds prazo);

 private:
  bool receber_mais();
  int fd_ = -1;
  std::string pendente_;
  bool fim_ = false;
  bool fechou_ = false;
};

// GET simples numa conexão nova.
RespostaLida pedir(std::string_view metodo, std::string_view alvo,
                   std::string_view cabecalhos = {});

// Espera o servidor aceitar conexões (sem sleep fixo).
bool esperar_porta(std::chrono::milliseconds prazo = std::chrono::seconds(5));

}  // namespace teste
