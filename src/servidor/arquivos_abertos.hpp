#pragma once

// Arquivos do export abertos num pedido, por caminho pedido, para o pedido seguinte do mesmo
// caminho não abrir de novo. Nada é confiado: cada uso confere o caminho no disco (stat) contra o
// aberto (mesmo dispositivo e inode, mesmo tamanho, mtime e ctime), e qualquer diferença
// (reescrito, trocado por rename, apagado, a pasta do export trocada) manda o pedido ao disco como
// da primeira vez. Sem vigia de mudanças: o que sai é o que está no disco no momento do pedido.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "servidor/http.hpp"

namespace servidor {

struct ArquivoAberto {
  std::string caminho;  // canônico e sem link nenhum: o kernel abriu sem seguir links
  std::shared_ptr<const http::Descritor> arquivo;
  struct stat info;  // do descritor, ao abrir
  std::string_view tipo;
  bool cache_longo = false;
};

class ArquivosAbertos {
 public:
  // O guardado para o caminho pedido, se o caminho no disco ainda leva a ele sem mudança; em
  // `tamanho`, o de agora.
  std::shared_ptr<const ArquivoAberto> conferir(std::string_view pedido, std::uint64_t& tamanho);
  void guardar(std::string_view pedido, ArquivoAberto aberto);

 private:
  // Cada guardado segura um descritor: o mapa tem teto, e cheio recomeça vazio.
  static constexpr std::size_t maximo = 256;

  struct Espalhamento {
    using is_transparent = void;
    std::size_t operator()(std::string_view texto) const {
      return std::hash<std::string_view>{}(texto);
    }
  };
  using Mapa = std::unordered_map<std::string, std::shared_ptr<const ArquivoAberto>, Espalhamento,
                                  std::equal_to<>>;

  std::shared_mutex mutex_;
  Mapa mapa_;
};

}  // namespace servidor
