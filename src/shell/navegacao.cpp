#include "shell/navegacao.hpp"

#include <boost/url/parse.hpp>

#include "servidor/constantes.hpp"

namespace quorvel {

namespace {

// Esquemas sem distinção de caixa (o motor já os entrega em minúsculas).
bool mesmo_esquema(std::string_view esquema, std::string_view esperado) {
  if (esquema.size() != esperado.size()) return false;
  for (std::size_t i = 0; i < esquema.size(); ++i) {
    char c = esquema[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != esperado[i]) return false;
  }
  return true;
}

}  // namespace

bool mesma_origem(std::string_view endereco) {
  auto url = boost::urls::parse_uri(endereco);
  if (!url) return false;
  return mesmo_esquema(url->scheme(), "http") && url->host_type() == boost::urls::host_type::ipv4 &&
         url->encoded_host() == servidor::host && url->has_port() &&
         url->port() == std::to_string(servidor::porta);
}

bool pode_sair(std::string_view endereco) {
  auto url = boost::urls::parse_uri(endereco);
  if (!url) return false;
  auto esquema = url->scheme();
  return mesmo_esquema(esquema, "http") || mesmo_esquema(esquema, "https") ||
         mesmo_esquema(esquema, "mailto");
}

}  // namespace quorvel
