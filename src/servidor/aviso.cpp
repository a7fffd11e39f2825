#include "servidor/aviso.hpp"

namespace servidor {

namespace {

constexpr std::string_view antes_do_titulo =
    "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
    "<title>Quorvel</title></head>"
    "<body style=\"margin:0;min-height:100vh;display:grid;place-items:center;"
    "background:#0B0B0F;color:#fff;"
    "font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif\">"
    "<main style=\"max-width:420px;padding:24px;text-align:center\">"
    "<h1 style=\"font-size:22px;margin:0 0 12px\">";
constexpr std::string_view antes_da_mensagem =
    "</h1><p style=\"color:#B8B8C0;line-height:1.5;margin:0\">";
constexpr std::string_view depois_da_mensagem = "</p></main></body></html>";

static_assert(antes_do_titulo.size() + antes_da_mensagem.size() + depois_da_mensagem.size() == 511);

}  // namespace

std::string pagina_de_aviso(std::string_view titulo, std::string_view mensagem) {
  std::string pagina;
  pagina.reserve(511 + titulo.size() + mensagem.size());
  pagina.append(antes_do_titulo).append(titulo);
  pagina.append(antes_da_mensagem).append(mensagem);
  pagina.append(depois_da_mensagem);
  return pagina;
}

http::Resposta resposta_de_aviso(std::string_view titulo, std::string_view mensagem) {
  http::Resposta resposta;
  resposta.campos = {
      {"Content-Type", "text/html; charset=utf-8"},
      {"Cache-Control", "no-store"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"},
      {"X-Content-Type-Options", "nosniff"},
  };
  resposta.corpo = pagina_de_aviso(titulo, mensagem);
  return resposta;
}

}  // namespace servidor
