#include "shell/raiz_do_web.hpp"

#include <cstdlib>

#include "servidor/texto.hpp"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

bool tem_indice(const fs::path& candidato) {
  std::error_code erro;
  return fs::is_regular_file(candidato / "index.html", erro);
}

}  // namespace

std::optional<fs::path> raiz_do_web(const std::optional<fs::path>& diretorio_de_recursos) {
  // Valor que não é UTF-8 conta como ausente.
  if (const char* variavel = std::getenv("QUORVEL_WEB_DIR");
      variavel && servidor::utf8_valido(variavel)) {
    fs::path candidato(variavel);
    if (tem_indice(candidato)) return candidato;
  }
  if (diretorio_de_recursos) {
    auto candidato = *diretorio_de_recursos / "web";
    if (tem_indice(candidato)) return candidato;
  }
#ifdef QUORVEL_DIR_FONTES
  auto reserva = fs::path(QUORVEL_DIR_FONTES) / ".." / "web";
  if (tem_indice(reserva)) return reserva;
#endif
  return std::nullopt;
}

}  // namespace quorvel
