#pragma once

#include <filesystem>
#include <optional>

namespace quorvel {

// Pasta do export do web: QUORVEL_WEB_DIR, senão "web" nos recursos do app, senão a pasta "web"
// ao lado das fontes do projeto (gravada no build). Devolvida como foi formada (relativa
// continua relativa, ".." continua lá). Vazia quando nenhuma tem index.html.
std::optional<std::filesystem::path> raiz_do_web(
    const std::optional<std::filesystem::path>& diretorio_de_recursos);

}  // namespace quorvel
