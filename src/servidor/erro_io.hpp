#pragma once

#include <string>

// Erro de E/S como valor: o tipo diz ao chamador o que fazer, a mensagem vai para o usuário.
struct IoError {
  enum class Tipo { NotFound, AddrInUse, Outro };

  Tipo tipo = Tipo::Outro;
  std::string mensagem;
};
