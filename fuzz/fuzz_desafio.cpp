// Desafio da instância na consulta: só 16 a 128 dígitos hexadecimais, tirados do próprio alvo,
// e a rota responde 200 exatamente nesses casos.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "comum.hpp"
#include "servidor/instancia.hpp"

namespace {

bool hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view alvo(reinterpret_cast<const char*>(dados), tamanho);
  const auto desafio = servidor::desafio_da_consulta(alvo);
  if (desafio) {
    if (desafio->size() < 16 || desafio->size() > 128 || !fuzz::dentro_de(*desafio, alvo)) {
      __builtin_trap();
    }
    for (char c : *desafio) {
      if (!hex(c)) __builtin_trap();
    }
  }

  static const servidor::Instancia chave{0x0123456789abcdefull, 0xfedcba9876543210ull};
  const auto resposta = servidor::responder_desafio(alvo, chave);
  if ((resposta.status == 200) != desafio.has_value()) __builtin_trap();
  if (desafio) {
    const auto* corpo = std::get_if<std::string>(&resposta.corpo);
    if (!corpo || *corpo != chave.resposta(*desafio)) __builtin_trap();
  }
  return 0;
}
