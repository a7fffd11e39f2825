#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace plataforma {

// Diretório de dados do app no Linux: $XDG_DATA_HOME (ou ~/.local/share quando vazia ou
// ausente) + identificador. Vazio quando não há como achar a pasta pessoal.
std::optional<std::filesystem::path> diretorio_de_dados(std::string_view identificador);

// Diretório da sessão do app: $XDG_RUNTIME_DIR (absoluto) + identificador. Só do usuário, some
// quando a sessão acaba. Vazio sem XDG_RUNTIME_DIR.
std::optional<std::filesystem::path> diretorio_da_sessao(std::string_view identificador);

}  // namespace plataforma
