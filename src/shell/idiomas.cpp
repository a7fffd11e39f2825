#include "shell/idiomas.hpp"

#include <algorithm>
#include <cstdlib>
#include <ranges>

namespace quorvel {

namespace {

// "pt_BR.UTF-8@euro" → "pt_BR"; vazio se não for um idioma (duas ou três letras minúsculas,
// talvez com _ e o país em duas maiúsculas).
std::string idioma_do_nome(std::string_view nome) {
  nome = nome.substr(0, nome.find_first_of(".@"));
  auto separador = nome.find('_');
  auto lingua = nome.substr(0, separador);
  auto minusculas = [](std::string_view parte) {
    return std::ranges::all_of(parte, [](char c) { return c >= 'a' && c <= 'z'; });
  };
  if (lingua.size() < 2 || lingua.size() > 3 || !minusculas(lingua)) return {};
  if (separador == std::string_view::npos) return std::string(lingua);
  auto pais = nome.substr(separador + 1);
  bool pais_valido =
      pais.size() == 2 && std::ranges::all_of(pais, [](char c) { return c >= 'A' && c <= 'Z'; });
  return pais_valido ? std::string(nome) : std::string{};
}

}  // namespace

std::vector<std::string> idiomas_da_ortografia(const Locale& locale) {
  // O gettext só olha o LANGUAGE quando o locale não é C.
  auto principal = !locale.lc_all.empty()        ? locale.lc_all
                   : !locale.lc_messages.empty() ? locale.lc_messages
                                                 : locale.lang;
  std::vector<std::string_view> nomes;
  if (!principal.empty() && idioma_do_nome(principal) != "") {
    for (auto parte : std::views::split(locale.language, ':')) {
      nomes.emplace_back(parte.begin(), parte.end());
    }
  }
  nomes.push_back(principal);
  std::vector<std::string> idiomas;
  for (auto nome : nomes) {
    auto idioma = idioma_do_nome(nome);
    if (!idioma.empty() && std::ranges::find(idiomas, idioma) == idiomas.end()) {
      idiomas.push_back(std::move(idioma));
    }
  }
  if (idiomas.empty()) idiomas.emplace_back("pt_BR");
  return idiomas;
}

std::vector<std::string> idiomas_da_ortografia() {
  auto variavel = [](const char* nome) -> std::string_view {
    const char* valor = std::getenv(nome);
    return valor ? valor : "";
  };
  return idiomas_da_ortografia({.language = variavel("LANGUAGE"),
                                .lc_all = variavel("LC_ALL"),
                                .lc_messages = variavel("LC_MESSAGES"),
                                .lang = variavel("LANG")});
}

}  // namespace quorvel
