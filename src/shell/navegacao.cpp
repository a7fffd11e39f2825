#include "shell/navegacao.hpp"

#include <boost/url/grammar/ci_string.hpp>
#include <boost/url/parse.hpp>

#include "servidor/constantes.hpp"

namespace quorvel {

using boost::urls::grammar::ci_is_equal;

bool mesma_origem(std::string_view endereco) {
  auto url = boost::urls::parse_uri(endereco);
  if (!url) return false;
  return ci_is_equal(url->scheme(), "http") && url->host_type() == boost::urls::host_type::ipv4 &&
         url->encoded_host() == servidor::host && url->has_port() &&
         url->port() == std::to_string(servidor::porta);
}

bool pode_sair(std::string_view endereco) {
  auto url = boost::urls::parse_uri(endereco);
  if (!url) return false;
  auto esquema = url->scheme();
  return ci_is_equal(esquema, "http") || ci_is_equal(esquema, "https") ||
         ci_is_equal(esquema, "mailto");
}

}  // namespace quorvel
