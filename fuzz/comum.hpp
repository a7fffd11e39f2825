#pragma once

#include <functional>
#include <string_view>

namespace fuzz {

// Pedaço de `todo` pelo endereço, não só pelo conteúdo: o resultado não pode apontar para fora.
inline bool dentro_de(std::string_view parte, std::string_view todo) {
  std::less_equal<const char*> menor_ou_igual;
  return menor_ou_igual(todo.data(), parte.data()) &&
         menor_ou_igual(parte.data() + parte.size(), todo.data() + todo.size());
}

}  // namespace fuzz
