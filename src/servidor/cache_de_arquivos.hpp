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
  // Não guarda nada até vigiar() pôr a árvore de `raiz` sob vigilância.
  explicit CacheDeArquivos(std::filesystem::path raiz) : raiz_(std::move(raiz)) {}
  CacheDeArquivos(const CacheDeArquivos&) = delete;

  // Numa thread própria, que vive com o processo: vigia a árvore e só então passa a guardar.
  // Sem vigilância possível (sem inotify, sem vagas, árvore grande demais), nunca guarda, e todo
  // pedido olha o disco. Fora do início e depois da porta ligada: quem não ligou a porta não
  // deixa nada rodando.
  void vigiar();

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

  const std::filesystem::path raiz_;
  mutable std::shared_mutex mutex_;
  Mapa respostas_;
  std::atomic<std::uint64_t> geracao_{0};  // 0: sem vigilância, nada se guarda
};

}  // namespace servidor
