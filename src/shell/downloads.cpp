#include "shell/downloads.hpp"

#include <variant>

namespace quorvel {

TratadorDeDownload ao_baixar(Revelador revelar) {
  return [revelar = std::move(revelar)](plataforma::EventoDeDownload& evento) {
    // O destino fica como a plataforma propôs, e ela diz onde o arquivo foi salvo: nada a
    // lembrar entre o pedido e o fim.
    auto* terminado = std::get_if<plataforma::DownloadTerminado>(&evento);
    // Só o que foi salvo aparece; o arquivo parcial de uma falha é do motor web.
    if (terminado && terminado->sucesso && terminado->caminho) revelar(*terminado->caminho);
    return true;
  };
}

}  // namespace quorvel
