#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "servidor/caminhos_conhecidos.hpp"
#include "servidor/http.hpp"

namespace servidor {

// Arquivos a tentar, em ordem, para um caminho relativo já normalizado.
std::vector<std::string> candidatos(std::string_view raiz,
                                    const std::vector<std::string>& segmentos);

// Resposta de um candidato, ou nada quando ele não é um arquivo regular dentro da raiz
// (ausente, ilegível, link para fora): o próximo candidato é tentado.
std::optional<http::Resposta> arquivo(std::string_view raiz, const std::string& candidato);

// GET/HEAD de arquivo do export: arquivo, index.html no lugar do que não existe, 400 ou 404.
// Com `conhecidos`, o candidato que um pedido anterior do mesmo caminho achou é aberto de novo
// direto, do mesmo jeito que seria na primeira vez.
http::Resposta rota_estatica(const std::filesystem::path& raiz, std::string_view caminho,
                             CaminhosConhecidos* conhecidos = nullptr);

}  // namespace servidor
