#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "servidor/caminhos_conhecidos.hpp"
#include "servidor/erro_io.hpp"
#include "servidor/http.hpp"
#include "servidor/instancia.hpp"
#include "servidor/login.hpp"

namespace servidor {

// Liga 127.0.0.1:47563 servindo o export em `dir` e põe os quatro trabalhadores para rodar.
// Não devolve nada para parar: o servidor vive até o fim do processo.
std::expected<void, IoError> iniciar(std::filesystem::path dir,
                                     std::shared_ptr<const Ganchos> ganchos, Instancia chave);

// Se ninguém ouve 127.0.0.1:47563 agora (um bind de teste, sem falar com quem estiver lá).
// Barato: serve para vigiar a porta antes de tentar `iniciar`.
bool porta_livre();

// A recusa pelo Host (400 ou 403), ou nada quando o pedido é para este servidor.
std::optional<unsigned> recusa_de_host(const http::Pedido& pedido);

// Responde um pedido (sempre exatamente uma resposta), escolhendo a rota. `conhecidos` (pode ser
// nulo) lembra o arquivo que cada caminho pedido achou, aberto de novo a cada pedido.
void atender(http::Pedido pedido, const std::filesystem::path& raiz, const Ganchos& ganchos,
             LoginAberto& login, const Instancia& chave, CaminhosConhecidos* conhecidos = nullptr);

}  // namespace servidor
