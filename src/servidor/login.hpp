#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "servidor/http.hpp"

namespace servidor {

using Instante = std::chrono::steady_clock::time_point;

// Ganchos pelos quais o servidor age na interface. Chamados de threads de trabalho, às vezes
// ao mesmo tempo; cada um é dono do seu acesso ao app.
struct Ganchos {
  // Recebe a consulta do retorno do navegador; só posta trabalho no laço principal.
  std::function<void(const std::string&)> ao_retorno_do_navegador;
  // Recebe o endereço de autorização; espera o abridor do sistema aceitar ou recusar.
  std::function<void(const std::string&)> ao_pedido_de_login;
};

// O login pendente no navegador (vazio: nenhum). A única trava do servidor.
struct LoginAberto {
  std::mutex mutex;
  std::optional<Instante> aberto_em;
};

inline constexpr std::string_view caminho_de_login = "/__quorvel/abrir-login";
inline constexpr std::size_t maximo_do_corpo_de_login = 8192;
inline constexpr auto vida_do_login = std::chrono::seconds(600);

// "https://" + host do serviço de autenticação + "/auth/v1/authorize?".
std::string_view prefixo_de_autorizacao();

// O endereço de autorização de um corpo de pedido de login: aparado, com o prefixo do serviço,
// até 4096 bytes, só ASCII visível.
std::optional<std::string_view> endereco_de_login(std::string_view corpo);

// As verificações do pedido de login, na ordem que decide a resposta (origem, marcador, corpo,
// endereço): o endereço a abrir, ou a recusa (403 ou 400). Não toca em nada.
std::variant<unsigned, std::string_view> conferir_login(std::optional<std::string_view> origem,
                                                        std::optional<std::string_view> agente,
                                                        const std::optional<std::string>& corpo);

// Login aceito: marca o login pendente e chama o gancho (que espera o abridor do sistema).
void abrir_login(std::string_view endereco, LoginAberto& login, const Ganchos& ganchos,
                 Instante agora);

// POST "/__quorvel/abrir-login": 204, 400 ou 403. `corpo` é o que se leu (vazio: falhou).
unsigned pedido_de_login(std::optional<std::string_view> origem,
                         std::optional<std::string_view> agente,
                         const std::optional<std::string>& corpo, LoginAberto& login,
                         const Ganchos& ganchos, Instante agora);

// A consulta de um retorno do navegador ("/auth/callback?..." com code ou error), se o alvo
// for um.
std::optional<std::string_view> consulta_de_retorno(std::string_view alvo);

// GET/HEAD vindo de um navegador: a página de aviso, ou nada (o pedido segue para os arquivos).
// HEAD nunca consome o login pendente.
std::optional<http::Resposta> retorno_do_navegador(std::string_view alvo,
                                                   std::optional<std::string_view> agente, bool get,
                                                   LoginAberto& login, const Ganchos& ganchos,
                                                   Instante agora);

}  // namespace servidor
