#pragma once

// O que um pedido anterior achou para o mesmo caminho pedido: o candidato que abriu sem passar
// por link nenhum, o tipo e a regra de cache dele. Nenhum descritor fica guardado: cada uso abre
// o candidato de novo, do mesmo jeito (sem seguir link nenhum, em nenhuma pasta do caminho), e
// só o aproveita se ele ainda é um arquivo comum. Assim a resposta é sempre a que um servidor
// recém-aberto daria (o primeiro candidato seria aberto igual); qualquer falta tira a entrada, e
// o pedido vai pelo caminho de sempre. Um arquivo apagado não fica aberto.

#include <cstddef>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace servidor {

struct CaminhoConhecido {
  std::string candidato;  // canônico, sem link nenhum: o kernel o abriu sem seguir links
  std::string_view tipo;
  bool cache_longo = false;
};

class CaminhosConhecidos {
 public:
  std::shared_ptr<const CaminhoConhecido> achar(std::string_view pedido);
  void guardar(std::string_view pedido, CaminhoConhecido conhecido);
  void esquecer(std::string_view pedido);

 private:
  // O mapa tem teto, e cheio recomeça vazio.
  static constexpr std::size_t maximo = 1024;

  struct Espalhamento {
    using is_transparent = void;
    std::size_t operator()(std::string_view texto) const {
      return std::hash<std::string_view>{}(texto);
    }
  };
  using Mapa = std::unordered_map<std::string, std::shared_ptr<const CaminhoConhecido>,
                                  Espalhamento, std::equal_to<>>;

  std::shared_mutex mutex_;
  Mapa mapa_;
};

}  // namespace servidor
