#pragma once

// Respostas de arquivos do export já montadas (com o arquivo aberto), por caminho pedido, para
// não abrir, consultar e fechar o mesmo arquivo a cada pedido. O export inteiro é vigiado pelo
// inotify: qualquer mudança nele esvazia o cache, e o próximo pedido olha o disco de novo.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "servidor/http.hpp"

namespace servidor {

class CacheDeArquivos : public std::enable_shared_from_this<CacheDeArquivos> {
 public:
  // Põe a árvore de `raiz` sob vigilância (as mudanças já ficam na fila do kernel); vazio quando
  // não dá (sem inotify, sem vagas de vigilância, árvore grande demais): aí todo pedido olha o
  // disco. A thread que lê a fila só nasce em comecar(): um cache solto antes disso (o servidor
  // não ligou a porta) fecha a vigilância e não deixa nada para trás.
  static std::shared_ptr<CacheDeArquivos> vigiar(const std::filesystem::path& raiz);
  void comecar();

  CacheDeArquivos() = default;
  CacheDeArquivos(const CacheDeArquivos&) = delete;
  ~CacheDeArquivos();

  // Muda a cada mudança no export. Quem monta uma resposta lê a geração antes de olhar o disco
  // e a entrega a guardar(): uma resposta montada antes de uma mudança nunca fica guardada.
  std::uint64_t geracao() const { return geracao_.load(std::memory_order_acquire); }

  std::optional<http::Resposta> procurar(std::string_view caminho) const;
  void guardar(std::string_view caminho, const http::Resposta& resposta, std::uint64_t geracao);

 private:
  // Tudo o que estava guardado deixa de valer (a vigilância chama a cada mudança).
  void esvaziar();

  // Procura por string_view, sem montar uma string a cada pedido.
  struct Espalhamento {
    using is_transparent = void;
    std::size_t operator()(std::string_view texto) const {
      return std::hash<std::string_view>{}(texto);
    }
  };
  using Mapa = std::unordered_map<std::string, http::Resposta, Espalhamento, std::equal_to<>>;

  int inotify_ = -1;  // fica com a thread de vigilância depois de comecar()
  bool comecou_ = false;
  std::filesystem::path raiz_;
  mutable std::shared_mutex mutex_;
  Mapa respostas_;
  std::atomic<std::uint64_t> geracao_{1};
};

}  // namespace servidor
