#pragma once

// Para onde vai um endereço que uma página quer abrir numa janela nova: a origem local fica no
// shell; http, https e mailto podem sair para o programa padrão do sistema; o resto não sai.

#include <string>
#include <string_view>

#include "plataforma/plataforma.hpp"

namespace quorvel {

// O endereço (já analisado pelo motor web) é da origem local: http, host 127.0.0.1, porta
// 47563. Caminho, consulta e fragmento não contam.
bool mesma_origem(std::string_view endereco);

// O esquema é um dos que podem sair do shell: exatamente http, https ou mailto.
bool pode_sair(std::string_view endereco);

// Entrega o endereço ao programa padrão, se o esquema puder sair, e espera ele aceitar ou
// recusar; o resultado é engolido.
inline void abrir_fora(const plataforma::App& app, const std::string& endereco) {
  if (pode_sair(endereco)) (void)app.abrir_externamente(endereco);
}

}  // namespace quorvel
