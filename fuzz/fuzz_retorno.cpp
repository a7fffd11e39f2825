// Retorno do navegador: a consulta repassada ao app é curta e só tem caracteres de consulta, e
// a página de aviso aparece exatamente para os retornos (nunca para o webview do shell).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "comum.hpp"
#include "servidor/login.hpp"

namespace {

bool caractere_permitido(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~%=&+").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view alvo(reinterpret_cast<const char*>(dados), tamanho);
  const auto consulta = servidor::consulta_de_retorno(alvo);
  if (consulta) {
    if (consulta->empty() || consulta->size() > 4096 || !fuzz::dentro_de(*consulta, alvo)) {
      __builtin_trap();
    }
    for (char c : *consulta) {
      if (!caractere_permitido(c)) __builtin_trap();
    }
  }

  // Navegador comum com login pendente: o gancho recebe a consulta tal como foi validada.
  std::optional<std::string> repassada;
  servidor::Ganchos ganchos;
  ganchos.ao_retorno_do_navegador = [&](const std::string& recebida) { repassada = recebida; };
  const auto agora = std::chrono::steady_clock::now();
  servidor::LoginAberto login;
  login.aberto_em = agora;
  const auto aviso =
      servidor::retorno_do_navegador(alvo, "Mozilla/5.0", true, login, ganchos, agora);
  if (aviso.has_value() != consulta.has_value() || repassada.has_value() != consulta.has_value()) {
    __builtin_trap();
  }
  if (consulta && *repassada != *consulta) __builtin_trap();

  login.aberto_em = agora;
  if (servidor::retorno_do_navegador(alvo, "Mozilla/5.0 QuorvelDesktop/1.0", true, login, ganchos,
                                     agora)) {
    __builtin_trap();
  }
  return 0;
}
