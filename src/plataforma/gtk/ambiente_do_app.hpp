#pragma once

// Variáveis que o app põe no próprio ambiente para o GTK e o WebKit dele (contornos, caminho
// de desenho). São só do app: os programas que ele lança (navegador, gerenciador de pastas)
// recebem o ambiente do usuário, sem elas. O que o usuário já definiu nunca é trocado.

#include <cstdlib>
#include <vector>

namespace plataforma::gtk {

inline std::vector<const char*>& variaveis_do_app() {
  static std::vector<const char*> variaveis;
  return variaveis;
}

// Define `nome` só se o usuário não o definiu; antes do primeiro webview, na thread principal.
inline void definir_para_o_app(const char* nome, const char* valor) {
  if (std::getenv(nome) != nullptr) return;
  ::setenv(nome, valor, 0);
  variaveis_do_app().push_back(nome);
}

}  // namespace plataforma::gtk
