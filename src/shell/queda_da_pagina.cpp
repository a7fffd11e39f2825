#include "shell/queda_da_pagina.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

namespace quorvel {

std::function<void(plataforma::Janela&, const std::string&)> ao_terminar_pagina() {
  using Relogio = std::chrono::steady_clock;
  auto ultima_queda = std::make_shared<std::optional<Relogio::time_point>>();
  return [ultima_queda](plataforma::Janela& janela, const std::string& motivo) {
    std::cerr << "[quorvel] o processo da página terminou: " << motivo << std::endl;
    auto agora = Relogio::now();
    bool de_novo = *ultima_queda && agora - **ultima_queda < std::chrono::seconds(10);
    *ultima_queda = agora;
    if (!de_novo) {
      janela.recarregar();
      return;
    }
    // Caiu logo depois de recarregada: a página embutida, que não depende do export, com o
    // botão que volta ao endereço de antes.
    auto consulta = boost::urls::encode(janela.endereco(), boost::urls::unreserved_chars);
    janela.mostrar(plataforma::PaginaEmbutida{std::string(caminho_da_pagina_parou.substr(1)) +
                                              "?endereco=" + consulta});
  };
}

}  // namespace quorvel
