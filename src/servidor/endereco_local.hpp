#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

#include "servidor/constantes.hpp"

namespace servidor {

// 127.0.0.1:47563 para as chamadas de socket do sistema (bind de teste, conexão da sonda).
inline sockaddr_in endereco_local() {
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_port = htons(porta);
  ::inet_pton(AF_INET, std::string(host).c_str(), &endereco.sin_addr);
  return endereco;
}

}  // namespace servidor
