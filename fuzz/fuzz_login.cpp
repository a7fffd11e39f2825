// Corpo do pedido de login: o endereço aceito é sempre do serviço de autenticação, curto e só
// ASCII visível, e o pedido inteiro só abre o navegador com esse mesmo endereço.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "comum.hpp"
#include "servidor/constantes.hpp"
#include "servidor/login.hpp"
#include "servidor/texto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view corpo(reinterpret_cast<const char*>(dados), tamanho);
  const auto endereco = servidor::endereco_de_login(corpo);
  if (endereco) {
    if (!endereco->starts_with(servidor::prefixo_de_autorizacao()) || endereco->size() > 4096 ||
        !fuzz::dentro_de(*endereco, corpo)) {
      __builtin_trap();
    }
    for (char c : *endereco) {
      if (c < 0x21 || c > 0x7E) __builtin_trap();
    }
  }

  // O caminho real: origem e marcador corretos, o corpo decide entre 204 e 400.
  std::optional<std::string> aberto;
  servidor::Ganchos ganchos;
  ganchos.ao_pedido_de_login = [&](const std::string& recebido) { aberto = recebido; };
  servidor::LoginAberto login;
  const auto origem = servidor::origem_local();
  const auto status =
      servidor::pedido_de_login(origem, "Mozilla/5.0 QuorvelDesktop/1.0", std::string(corpo), login,
                                ganchos, std::chrono::steady_clock::now());
  const bool aceito = servidor::utf8_valido(corpo) && endereco;
  if (status != (aceito ? 204u : 400u)) __builtin_trap();
  if (aceito != aberto.has_value() || aceito != login.aberto_em.has_value()) __builtin_trap();
  if (aceito && *aberto != *endereco) __builtin_trap();
  return 0;
}
