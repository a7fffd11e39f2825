#pragma once

// Os idiomas do usuário, para a correção ortográfica dos campos de texto.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Os idiomas da correção ortográfica, do locale do usuário (LANGUAGE, que é uma lista, e depois
// LC_ALL, LC_MESSAGES e LANG, como o gettext): "pt_BR.UTF-8" vira "pt_BR", "C" e nomes que não
// são de idioma ficam de fora, sem repetir. Sem nenhum reconhecido, pt_BR.
struct Locale {
  std::string_view language = {};
  std::string_view lc_all = {};
  std::string_view lc_messages = {};
  std::string_view lang = {};
};
std::vector<std::string> idiomas_da_ortografia(const Locale& locale);
std::vector<std::string> idiomas_da_ortografia();  // do ambiente do processo

}  // namespace quorvel
