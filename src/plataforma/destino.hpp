#pragma once

// Destino de um download: o primeiro nome livre na pasta, reservado no disco antes de o motor
// web gravar. Sem GTK: só o sistema de arquivos.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "plataforma/plataforma.hpp"

namespace plataforma {

// O n-ésimo nome alternativo: "{} ({}){}" com o nome cortado no primeiro ponto
// ("relatorio.final.pdf", 1 → "relatorio (1).final.pdf"; "dados" → "dados (1)";
// ".perfil" → " (1).perfil").
std::string nome_numerado(std::string_view nome, unsigned n);

// Um nome sugerido pela página que sirva de nome de arquivo numa pasta: só o último componente,
// sem barras, nunca "." nem ".." nem vazio.
std::string nome_de_arquivo_seguro(std::string_view sugerido);

// Um arquivo vazio criado por nós, com a identidade dele para desfazer sem apagar o de outro.
struct Reserva {
  std::filesystem::path caminho;
  dev_t dispositivo = 0;
  ino_t inode = 0;
};

// Cria, com criação exclusiva, pasta/nome ou o primeiro nome numerado livre. Dois pedidos ao
// mesmo tempo nunca recebem o mesmo caminho, e um arquivo que já existe nunca é tocado.
std::expected<Reserva, Erro> reservar_destino(const std::filesystem::path& pasta,
                                              std::string_view nome);

// Apaga a reserva se ela ainda for o mesmo arquivo, vazio; qualquer outro fica onde está.
void desfazer_reserva(const Reserva& reserva);

}  // namespace plataforma
