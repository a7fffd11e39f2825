#pragma once

#include <filesystem>
#include <optional>

#include "servidor/instancia.hpp"

namespace quorvel {

inline constexpr std::string_view arquivo_da_chave = "instancia.chave";

// Carrega a chave da instalação de "instancia.chave" no diretório de dados, ou cria uma e a
// grava. Nunca falha: sem diretório ou sem como gravar, a chave vale só para este processo.
servidor::Instancia chave_da_instalacao(const std::optional<std::filesystem::path>& diretorio);

}  // namespace quorvel
