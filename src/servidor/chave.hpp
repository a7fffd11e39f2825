#pragma once

#include <filesystem>
#include <optional>

#include "servidor/instancia.hpp"

namespace servidor {

inline constexpr std::string_view arquivo_da_chave = "instancia.chave";

// Carrega a chave da instalação de "instancia.chave" no diretório de dados, ou cria uma e a
// grava. Quando o diretório de dados não aceita a chave (pasta pessoal só de leitura), vale a
// de `reserva` (o diretório da sessão): lida de lá, ou criada lá, para todos os inícios desta
// sessão concordarem. Nunca falha: sem nenhum dos dois, a chave vale só para este processo.
Instancia chave_da_instalacao(const std::optional<std::filesystem::path>& diretorio,
                              const std::optional<std::filesystem::path>& reserva = std::nullopt);

}  // namespace servidor
