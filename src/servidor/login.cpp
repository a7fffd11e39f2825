/*
 * Runs the two halves of the browser login. First, a POST from the shell is checked: origin, then
 * marker, then body, then address. An accepted address records when the login opened and is handed
 * to the ao_pedido_de_login hook. Later, a browser return to /auth/callback carrying code or error
 * takes that pending login. If the return is a GET within vida_do_login, its query goes to
 * ao_retorno_do_navegador. The LoginAberto mutex guards only aberto_em, and both hooks are called
 * after it is released.
 */
#include "servidor/login.hpp"

#include "servidor/aviso.hpp"
#include "servidor/configuracao.hpp"
#include "servidor/constantes.hpp"
#include "servidor/texto.hpp"

namespace servidor {

namespace {

constexpr std::string_view caminho_de_retorno = "/auth/callback";
constexpr std::size_t maximo_do_endereco = 4096;
constexpr std::size_t maximo_da_consulta = 4096;

// A missing User-Agent counts as not the shell; the marker may appear anywhere in the header.
bool do_shell(std::optional<std::string_view> agente) {
  return agente && agente->find(marcador_do_shell) != std::string_view::npos;
}

// Any other byte, such as space, '/', '#' or non-ASCII, rejects the whole query.
bool caractere_de_consulta(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~%=&+").find(c) != std::string_view::npos;
}

// Alguma peça da consulta se chama exatamente "code" ou "error"?
bool tem_code_ou_error(std::string_view consulta) {
  // A piece's name is everything before its first '=', or the whole piece if it has none. So
  // "code" and "code=" match, but "xcode=1" does not. Example: "state=a&code=b" checks "state",
  // then "code", and returns true.
  while (true) {
    auto e = consulta.find('&');
    auto pedaco = consulta.substr(0, e);
    auto nome = pedaco.substr(0, pedaco.find('='));
    if (nome == "code" || nome == "error") return true;
    if (e == std::string_view::npos) return false;
    consulta.remove_prefix(e + 1);
  }
}

}  // namespace

std::string_view prefixo_de_autorizacao() {
  static const std::string prefixo =
      "https://" + std::string(configuracao::auth_host) + "/auth/v1/authorize?";
  return prefixo;
}

std::optional<std::string_view> endereco_de_login(std::string_view corpo) {
  auto endereco = aparar(corpo);
  if (endereco.size() < prefixo_de_autorizacao().size() || endereco.size() > maximo_do_endereco ||
      !endereco.starts_with(prefixo_de_autorizacao())) {
    return std::nullopt;
  }
  // This also rejects bytes of 0x80 and above: they fall outside the range whether char is signed
  // or unsigned.
  for (char c : endereco) {
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  }
  // The view points into `corpo`, so the body must outlive any use of the address.
  return endereco;
}

std::variant<unsigned, std::string_view> conferir_login(std::optional<std::string_view> origem,
                                                        std::optional<std::string_view> agente,
                                                        const std::optional<std::string>& corpo) {
  // A ordem das verificações decide a resposta: origem, marcador, corpo, endereço.
  if (!origem || *origem != origem_local()) return 403u;
  if (!do_shell(agente)) return 403u;
  if (!corpo || !utf8_valido(*corpo)) return 400u;
  auto endereco = endereco_de_login(*corpo);
  if (!endereco) return 400u;
  return *endereco;
}

void abrir_login(std::string_view endereco, LoginAberto& login, const Ganchos& ganchos,
                 Instante agora) {
  {
    // A newer accepted login overwrites the earlier pending time rather than queueing a second
    // one.
    std::lock_guard trava(login.mutex);
    login.aberto_em = agora;
  }
  // Fora da trava: o gancho espera o abridor do sistema.
  if (ganchos.ao_pedido_de_login) ganchos.ao_pedido_de_login(std::string(endereco));
}

unsigned pedido_de_login(std::optional<std::string_view> origem,
                         std::optional<std::string_view> agente,
                         const std::optional<std::string>& corpo, LoginAberto& login,
                         const Ganchos& ganchos, Instante agora) {
  auto conferido = conferir_login(origem, agente, corpo);
  if (auto* recusa = std::get_if<unsigned>(&conferido)) return *recusa;
  abrir_login(std::get<std::string_view>(conferido), login, ganchos, agora);
  return 204;
}

std::optional<std::string_view> consulta_de_retorno(std::string_view alvo) {
  auto interrogacao = alvo.find('?');
  if (interrogacao == std::string_view::npos) return std::nullopt;
  auto caminho = alvo.substr(0, interrogacao);
  while (caminho.ends_with('/')) caminho.remove_suffix(1);
  if (caminho != caminho_de_retorno) return std::nullopt;
  auto consulta = alvo.substr(interrogacao + 1);
  // The fragment after '#' is dropped before the character and size checks.
  consulta = consulta.substr(0, consulta.find('#'));
  if (consulta.empty() || consulta.size() > maximo_da_consulta) return std::nullopt;
  for (char c : consulta) {
    if (!caractere_de_consulta(c)) return std::nullopt;
  }
  if (!tem_code_ou_error(consulta)) return std::nullopt;
  return consulta;
}

std::optional<http::Resposta> retorno_do_navegador(std::string_view alvo,
                                                   std::optional<std::string_view> agente, bool get,
                                                   LoginAberto& login, const Ganchos& ganchos,
                                                   Instante agora) {
  // O webview do próprio shell abre /auth/callback como página comum do app.
  if (do_shell(agente)) return std::nullopt;
  auto consulta = consulta_de_retorno(alvo);
  if (!consulta) return std::nullopt;
  bool valido = false;
  if (get) {
    std::optional<Instante> aberto_em;
    {
      std::lock_guard trava(login.mutex);
      // Exchanging clears the pending login, so at most one GET return uses it; any later return
      // gets the expired notice.
      aberto_em = std::exchange(login.aberto_em, std::nullopt);
    }
    // Example: opened at t, a GET at t+600s is still valid, but one at t+601s is not.
    valido = aberto_em && agora - *aberto_em <= vida_do_login;
  }
  // HEAD always lands here and leaves the pending login untouched.
  if (!valido) {
    return resposta_de_aviso("Este link de login venceu",
                             "Volte ao app e entre de novo. Pode fechar esta aba.");
  }
  if (ganchos.ao_retorno_do_navegador) ganchos.ao_retorno_do_navegador(std::string(*consulta));
  return resposta_de_aviso("Login recebido",
                           "Volte ao app da Quorvel para continuar. Pode fechar esta aba.");
}

}  // namespace servidor
