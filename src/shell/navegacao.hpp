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

// O quadro principal de uma janela do shell pode mostrar o endereço: da origem local, about:
// (a página vazia de um relatório) ou um blob criado pela origem local. Qualquer outro site
// carregado ali teria o título e a confiança do app, sem barra de endereço.
bool fica_no_app(std::string_view endereco);

// Entrega o endereço ao programa padrão, se o esquema puder sair, e espera ele aceitar ou
// recusar; o resultado é engolido.
inline void abrir_fora(const plataforma::App& app, const std::string& endereco) {
  if (pode_sair(endereco)) (void)app.abrir_externamente(endereco);
}

// O tratador de navegação das janelas do shell: o que não fica no app não navega e vai para
// abrir_fora.
inline bool ao_navegar(plataforma::App& app, const std::string& endereco) {
  if (fica_no_app(endereco)) return true;
  abrir_fora(app, endereco);
  return false;
}

}  // namespace quorvel
