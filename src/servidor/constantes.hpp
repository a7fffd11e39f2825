#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace servidor {

// O servidor só escuta no loopback, sempre nesta porta: a origem do app web nunca muda.
inline constexpr std::string_view host = "127.0.0.1";
inline constexpr std::uint16_t porta = 47563;

// Palavra que o webview do próprio shell põe no User-Agent.
inline constexpr std::string_view marcador_do_shell = "QuorvelDesktop";

// "http://127.0.0.1:47563", composta a partir de host e porta.
std::string origem_local();

// Quebra de invariante (valor fixo inutilizável): escreve o texto e encerra o processo.
[[noreturn]] void invariante_quebrada(std::string_view texto);

}  // namespace servidor
