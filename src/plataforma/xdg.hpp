#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace plataforma {

// Diretório de dados do app no Linux: $XDG_DATA_HOME (ou ~/.local/share quando vazia ou
// ausente) + identificador. Vazio quando não há como achar a pasta pessoal.
std::optional<std::filesystem::path> diretorio_de_dados(std::string_view identificador);

}  // namespace plataforma
