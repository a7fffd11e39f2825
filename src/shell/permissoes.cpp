#include "shell/permissoes.hpp"

#include <map>

#include "quorvel/identidade.hpp"
#include "shell/navegacao.hpp"

namespace quorvel {

Pergunta pergunta_do_recurso(plataforma::Recurso recurso) {
  using plataforma::Recurso;
  const std::string nome(nome_do_produto);
  const std::string validade = " A resposta vale até você fechar a " + nome + ".";
  switch (recurso) {
    case Recurso::Localizacao:
      return {"Permitir que a " + nome + " veja a sua localização?",
              "A página pede a sua localização." + validade};
    case Recurso::Camera:
      return {"Permitir que a " + nome + " use a câmera?", "A página pede a câmera." + validade};
    case Recurso::Microfone:
      return {"Permitir que a " + nome + " use o microfone?",
              "A página pede o microfone." + validade};
    case Recurso::CameraEMicrofone:
      return {"Permitir que a " + nome + " use a câmera e o microfone?",
              "A página pede a câmera e o microfone." + validade};
    case Recurso::Tela:
      return {"Permitir que a " + nome + " veja a sua tela?",
              "A página pede para compartilhar a sua tela." + validade};
  }
  return {};
}

void ao_pedir_recurso(plataforma::Janela& janela, const std::string& endereco,
                      plataforma::Recurso recurso, std::function<void(bool)> responder) {
  // Só da thread principal: as janelas e os diálogos vivem nela.
  static std::map<plataforma::Recurso, bool> respostas;
  if (!mesma_origem(endereco)) return responder(false);
  if (auto achada = respostas.find(recurso); achada != respostas.end()) {
    return responder(achada->second);
  }
  auto pergunta = pergunta_do_recurso(recurso);
  janela.perguntar(pergunta.titulo, pergunta.texto, {"Negar", "Permitir"},
                   [recurso, responder = std::move(responder)](int escolha) {
                     if (escolha >= 0) respostas[recurso] = escolha == 1;
                     responder(escolha == 1);
                   });
}

}  // namespace quorvel
