#pragma once

// O que um pedido anterior achou para o mesmo caminho pedido: o candidato que abriu sem passar
// por link nenhum, o tipo e a regra de cache dele e, enquanto a vigia do export garante que nada
// mudou no caminho nem no arquivo, o próprio arquivo aberto e o tamanho dele (um open, um fstat e
// um close a menos por pedido).
//
// A resposta é sempre a que um servidor recém-aberto daria. A fila da vigia é lida antes de cada
// consulta, sob a mesma trava: toda mudança que terminou antes de o pedido chegar já esqueceu os
// arquivos guardados. Uma thread espera a vigia e esquece na hora, para um arquivo apagado não
// ficar aberto. Sem vigia inteira, nenhum descritor fica guardado: cada uso abre o candidato de
// novo, do mesmo jeito (sem seguir link nenhum), e só o aproveita se ainda é um arquivo comum.
// Qualquer falta tira a entrada, e o pedido vai pelo caminho de sempre.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "servidor/http.hpp"
#include "servidor/vigia.hpp"

namespace servidor {

inline std::int64_t ctime_ns(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
}

struct CaminhoConhecido {
  std::string candidato;  // canônico, sem link nenhum: o kernel o abriu sem seguir links
  std::string_view tipo;
  bool cache_longo = false;
  // Aberto quando a entrada foi achada; nulo quando é preciso abrir de novo.
  std::shared_ptr<const http::Descritor> arquivo;
  // O ctime e o tamanho quando foi aberto. Guardado, o arquivo ganha uma vigia dele mesmo, e só
  // fica se o ctime, relido depois dela, é o mesmo: nada mudou entre abrir e vigiar. Daí em
  // diante, toda escrita (por qualquer nome dele) chega à vigia, e o tamanho guardado vale.
  std::int64_t ctime_ns = 0;
  std::uint64_t tamanho = 0;
};

class CaminhosConhecidos : public std::enable_shared_from_this<CaminhosConhecidos> {
 public:
  // Conta as mudanças vistas pela vigia: um arquivo aberto depois de uma consulta só é guardado
  // se nada mudou desde ela.
  using Geracao = std::uint64_t;
  struct Achado {
    std::shared_ptr<const CaminhoConhecido> conhecido;
    Geracao geracao = 0;
    // A vigia está inteira: um arquivo aberto agora pode ser guardado.
    bool guarda_arquivos = false;
  };

  // Começa a vigiar a raiz (canônica) e a thread que espera a vigia. Só com dono compartilhado.
  // Sem vigia, tudo continua funcionando, sem guardar descritores.
  void vigiar(const std::filesystem::path& raiz);

  Achado achar(std::string_view pedido);
  void guardar(std::string_view pedido, CaminhoConhecido conhecido, Geracao geracao);
  void esquecer(std::string_view pedido);

 private:
  // O mapa tem teto, e cheio recomeça vazio; e poucas entradas seguram um descritor.
  static constexpr std::size_t maximo = 1024;
  static constexpr std::size_t maximo_de_abertos = 128;

  struct Espalhamento {
    using is_transparent = void;
    std::size_t operator()(std::string_view texto) const {
      return std::hash<std::string_view>{}(texto);
    }
  };
  using Mapa = std::unordered_map<std::string, std::shared_ptr<const CaminhoConhecido>,
                                  Espalhamento, std::equal_to<>>;

  // Lê a vigia; numa mudança, os arquivos guardados saem do mapa e vão para `soltos`, fechados
  // fora da trava (fechar a última referência de um arquivo apagado e grande pode demorar).
  void sincronizar(Mapa& soltos);
  // Vigia o arquivo de `conhecido` e confere que ele não mudou desde que foi aberto; o tamanho
  // passa a ser o lido depois da vigia. Falso: o descritor não fica.
  bool vigiar_guardado(CaminhoConhecido& conhecido);
  void esperar();
  bool guarda_arquivos() const { return vigia_ && vigia_->inteira(); }

  std::mutex mutex_;
  Mapa mapa_;
  std::unique_ptr<Vigia> vigia_;
  Geracao geracao_ = 0;
  std::size_t abertos_ = 0;
};

}  // namespace servidor
