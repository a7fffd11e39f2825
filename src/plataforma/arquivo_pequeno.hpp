#pragma once

// Leitura de um arquivo pequeno inteiro (a chave da instalação, os arquivos de estado): só um
// arquivo comum, com teto de tamanho, sem travar diante de uma FIFO.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace plataforma {

enum class Links { Seguir, NaoSeguir };

// O conteúdo inteiro, ou vazio se não é um arquivo comum, não dá para ler ou passa de `maximo`
// bytes. Com Links::NaoSeguir, um link simbólico no último nome conta como ausente.
std::optional<std::string> ler_arquivo_pequeno(const std::filesystem::path& arquivo,
                                               std::size_t maximo, Links links = Links::Seguir);

}  // namespace plataforma
