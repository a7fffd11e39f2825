#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "servidor/erro_io.hpp"
#include "servidor/http.hpp"

namespace servidor {

// Chave da instalação: valor imutável de 16 bytes, copiado para cada dono.
struct Instancia {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// Ganchos pelos quais o servidor age na interface; chamados de threads de trabalho.
struct Ganchos {
  std::function<void(const std::string&)> ao_retorno_do_navegador;
  std::function<void(const std::string&)> ao_pedido_de_login;
};

// O login pendente no navegador (vazio: nenhum). A única trava do servidor.
struct LoginAberto {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> aberto_em;
};

// Liga 127.0.0.1:47563 servindo o export em `dir` e põe os quatro trabalhadores para rodar.
// Não devolve nada para parar: o servidor vive até o fim do processo.
std::expected<void, IoError> iniciar(std::filesystem::path dir,
                                     std::shared_ptr<const Ganchos> ganchos, Instancia chave);

// Responde um pedido (sempre exatamente uma resposta), escolhendo a rota.
void atender(http::Pedido pedido, const std::filesystem::path& raiz, const Ganchos& ganchos,
             LoginAberto& login, const Instancia& chave);

}  // namespace servidor
