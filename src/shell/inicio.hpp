#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "plataforma/plataforma.hpp"
#include "servidor/login.hpp"

namespace quorvel {

// Ponto de entrada do shell: constrói o app, roda e encerra o processo com o status dele.
[[noreturn]] void run();

// O corpo de início, rodado uma vez na thread principal com o laço pronto.
std::expected<void, plataforma::Erro> corpo_de_inicio(plataforma::App& app);

// Os ganchos do servidor, cada um com o seu acesso ao app.
std::shared_ptr<servidor::Ganchos> ganchos_do_shell(const plataforma::App& app);

// A janela que explica que outro programa tomou a porta (no lugar da janela principal).
std::expected<void, plataforma::Erro> janela_porta_ocupada(plataforma::App& app);

// "Mozilla/5.0 (...) Safari/605.1.15 QuorvelDesktop/0.1.0".
std::string agente_do_shell();

// A página da janela de porta ocupada, embutida no executável.
std::string_view pagina_porta_ocupada();
// A página de quando o processo da página cai de novo logo depois de recarregada.
std::string_view pagina_parou();

plataforma::ConfiguracaoDoApp configuracao_do_app();

}  // namespace quorvel
