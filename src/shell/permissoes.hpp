#pragma once

// O que as páginas do app podem usar do desktop: recursos (localização, câmera, microfone,
// tela) só com um sim do usuário, lembrado enquanto o app roda.

#include <functional>
#include <string>
#include <vector>

#include "plataforma/plataforma.hpp"

namespace quorvel {

// O texto da pergunta de cada recurso: título e explicação.
struct Pergunta {
  std::string titulo;
  std::string texto;
};
Pergunta pergunta_do_recurso(plataforma::Recurso recurso);

// O tratador de pedidos de recurso das janelas do shell (principal e relatórios): de outra
// origem, recusado; da origem local, a resposta já dada ou um diálogo, cuja resposta vale para
// todas as janelas até o app fechar. Fechar o diálogo sem escolher nega só desta vez.
void ao_pedir_recurso(plataforma::Janela& janela, const std::string& endereco,
                      plataforma::Recurso recurso, std::function<void(bool)> responder);

}  // namespace quorvel
