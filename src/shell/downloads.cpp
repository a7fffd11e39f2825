#include "shell/downloads.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Downloads em andamento de um webview: a chave é a URL inteira, o valor o destino proposto.
class Pendentes {
 public:
  void lembrar(const std::string& endereco, const fs::path& destino) {
    std::lock_guard trava(mutex_);
    mapa_.insert_or_assign(endereco, destino);
  }

  std::optional<fs::path> esquecer(const std::string& endereco) {
    std::lock_guard trava(mutex_);
    auto no = mapa_.extract(endereco);
    if (no.empty()) return std::nullopt;
    return std::move(no.mapped());
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, fs::path> mapa_;
};

}  // namespace

TratadorDeDownload ao_baixar(Revelador revelar) {
  return [pendentes = std::make_shared<Pendentes>(),
          revelar = std::move(revelar)](plataforma::EventoDeDownload& evento) {
    if (auto* pedido = std::get_if<plataforma::PedidoDeDownload>(&evento)) {
      // O destino fica como a plataforma propôs: só lembramos dele.
      pendentes->lembrar(pedido->endereco, pedido->destino);
      return true;
    }
    auto& terminado = std::get<plataforma::DownloadTerminado>(evento);
    auto lembrado = pendentes->esquecer(terminado.endereco);
    if (!terminado.sucesso) return true;  // nada a mostrar; o arquivo parcial é do motor web
    if (auto caminho = terminado.caminho ? terminado.caminho : lembrado) revelar(*caminho);
    return true;
  };
}

}  // namespace quorvel
