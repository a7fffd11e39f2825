#pragma once

// Downloads do app web: todo download segue para o destino padrão da plataforma, e o arquivo
// salvo aparece selecionado no gerenciador de arquivos. O arquivo nunca é aberto nem executado.

#include <filesystem>
#include <functional>

#include "plataforma/plataforma.hpp"

namespace quorvel {

using TratadorDeDownload = std::function<bool(plataforma::EventoDeDownload&)>;
using Revelador = std::function<void(const std::filesystem::path&)>;

// Um tratador que deixa cada download seguir para o destino proposto e, quando um termina
// salvo, chama `revelar` com o arquivo. Chamável de qualquer thread; sempre responde true.
TratadorDeDownload ao_baixar(Revelador revelar);

// O tratador de uma janela do app: revela pelo gerenciador de arquivos do sistema.
inline TratadorDeDownload ao_baixar(const plataforma::App& app) {
  return ao_baixar([app](const std::filesystem::path& caminho) { app.revelar_arquivo(caminho); });
}

}  // namespace quorvel
