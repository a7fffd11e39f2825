#include "servidor/caminhos_conhecidos.hpp"

#include <mutex>

namespace servidor {

std::shared_ptr<const CaminhoConhecido> CaminhosConhecidos::achar(std::string_view pedido) {
  std::shared_lock trava(mutex_);
  auto achado = mapa_.find(pedido);
  return achado == mapa_.end() ? nullptr : achado->second;
}

void CaminhosConhecidos::guardar(std::string_view pedido, CaminhoConhecido conhecido) {
  auto novo = std::make_shared<const CaminhoConhecido>(std::move(conhecido));
  Mapa antigos;
  {
    std::unique_lock trava(mutex_);
    if (mapa_.size() >= maximo && !mapa_.contains(pedido)) antigos.swap(mapa_);
    mapa_.insert_or_assign(std::string(pedido), std::move(novo));
  }
  // Os que saíram são liberados fora da trava.
}

void CaminhosConhecidos::esquecer(std::string_view pedido) {
  std::shared_ptr<const CaminhoConhecido> antigo;
  std::unique_lock trava(mutex_);
  auto achado = mapa_.find(pedido);
  if (achado == mapa_.end()) return;
  antigo = std::move(achado->second);
  mapa_.erase(achado);
}

}  // namespace servidor
