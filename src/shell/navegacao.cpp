#include "shell/navegacao.hpp"

#include <boost/url/grammar/ci_string.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <optional>
#include <string>

#include "servidor/constantes.hpp"
#include "servidor/texto.hpp"

namespace quorvel {

using boost::urls::grammar::ci_is_equal;

namespace {

// O endereço que o motor entrega está na forma canônica do WHATWG, que deixa no caminho, na
// consulta e no fragmento caracteres que a RFC 3986 (a do Boost.URL) recusa: "[ ] { } | ^ \ `",
// um "%" solto ("?desconto=10%") e, no caminho de um mailto:, espaço, aspas e "< >". Só esses
// viram escapes, e só depois da autoridade (os colchetes de um host IPv6 ficam). Serve só para a
// análise: quem sai é o texto original.
std::string para_analisar(std::string_view endereco) {
  auto dois_pontos = endereco.find(':');
  if (dois_pontos == std::string_view::npos) return std::string(endereco);
  auto inicio = dois_pontos + 1;
  if (endereco.substr(inicio).starts_with("//")) {
    auto fim = endereco.find_first_of("/?#", inicio + 2);
    inicio = fim == std::string_view::npos ? endereco.size() : fim;
  }
  std::string saida(endereco.substr(0, inicio));
  for (auto i = inicio; i < endereco.size(); ++i) {
    char c = endereco[i];
    bool escape_valido = c == '%' && i + 2 < endereco.size() &&
                         servidor::valor_hex(endereco[i + 1]) &&
                         servidor::valor_hex(endereco[i + 2]);
    if (std::string_view("[]{}|^\\` \"<>").find(c) != std::string_view::npos ||
        (c == '%' && !escape_valido)) {
      saida += '%';
      servidor::acrescentar_hex(saida, static_cast<unsigned char>(c), 2,
                                servidor::Caixa::Maiuscula);
    } else {
      saida += c;
    }
  }
  return saida;
}

// A origem de um endereço já analisado é a local: http, host 127.0.0.1, porta 47563.
bool origem_local(const boost::urls::url_view& url) {
  return ci_is_equal(url.scheme(), "http") && url.host_type() == boost::urls::host_type::ipv4 &&
         url.encoded_host() == servidor::host && url.has_port() &&
         url.port() == std::to_string(servidor::porta);
}

std::optional<boost::urls::url> analisar(std::string_view endereco) {
  auto texto = para_analisar(endereco);
  auto url = boost::urls::parse_uri(texto);
  if (!url) return std::nullopt;
  return boost::urls::url(*url);
}

}  // namespace

bool mesma_origem(std::string_view endereco) {
  auto url = analisar(endereco);
  return url && origem_local(*url);
}

bool pode_sair(std::string_view endereco) {
  auto url = analisar(endereco);
  if (!url) return false;
  auto esquema = url->scheme();
  return ci_is_equal(esquema, "http") || ci_is_equal(esquema, "https") ||
         ci_is_equal(esquema, "mailto");
}

bool fica_no_app(std::string_view endereco) {
  auto url = analisar(endereco);
  if (!url) return false;
  if (ci_is_equal(url->scheme(), "about")) return true;
  // blob:http://127.0.0.1:47563/<id>: a origem é a do endereço de dentro.
  if (ci_is_equal(url->scheme(), "blob")) return mesma_origem(url->encoded_path());
  return origem_local(*url);
}

}  // namespace quorvel
