#pragma once

// Lançar um programa sem copiar o processo: o filho usa a memória do pai até o exec (clone com
// CLONE_VM e CLONE_VFORK), e um processo grande não paga a cópia das tabelas de páginas a cada
// programa lançado.

#include <optional>

namespace plataforma {

// Executa o programa (procurado no PATH) como um programa novo, sem a máscara de sinais nem os
// sinais ignorados de quem o lança e com o limite de descritores do início, e espera ele sair.
// O estado de saída (como o do waitpid), ou vazio se não deu para lançar.
std::optional<int> executar_e_esperar(const char* const argumentos[]);

}  // namespace plataforma
