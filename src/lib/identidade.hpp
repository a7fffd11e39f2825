#pragma once

#include <string_view>

namespace quorvel {

// Identificador do app: nomeia o diretório de dados e o pacote.
inline constexpr std::string_view identificador = "app.quorvel.desktop";

}  // namespace quorvel
