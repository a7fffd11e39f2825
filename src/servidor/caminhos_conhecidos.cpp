#include "servidor/caminhos_conhecidos.hpp"

#include <poll.h>

#include <cerrno>

#include "servidor/threads.hpp"

namespace servidor {

void CaminhosConhecidos::vigiar(const std::filesystem::path& raiz) {
  auto vigia = Vigia::criar(raiz);
  if (!vigia || vigia->quebrada()) return;
  {
    std::lock_guard trava(mutex_);
    vigia_ = std::move(vigia);
    // Um arquivo aberto antes da vigia não pode ficar: a geração nova o separa.
    ++geracao_;
  }
  iniciar_thread([eu = shared_from_this()] { eu->esperar(); });
}

void CaminhosConhecidos::esperar() {
  for (;;) {
    pollfd evento{vigia_->descritor(), POLLIN, 0};
    if (::poll(&evento, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (evento.revents & (POLLERR | POLLNVAL)) return;
    Mapa soltos;
    std::lock_guard trava(mutex_);
    sincronizar(soltos);
    if (vigia_->quebrada()) return;
  }
}

void CaminhosConhecidos::sincronizar(Mapa& soltos) {
  if (!vigia_ || !vigia_->ler()) return;
  ++geracao_;
  vigia_->soltar_arquivos();
  if (abertos_ == 0) return;
  // Só as entradas com arquivo saem: as outras abrem de novo a cada uso e continuam valendo.
  for (auto entrada = mapa_.begin(); entrada != mapa_.end();) {
    if (entrada->second->arquivo) {
      soltos.insert(mapa_.extract(entrada++));
    } else {
      ++entrada;
    }
  }
  abertos_ = 0;
}

CaminhosConhecidos::Achado CaminhosConhecidos::achar(std::string_view pedido) {
  Mapa soltos;
  std::lock_guard trava(mutex_);
  sincronizar(soltos);
  auto achado = mapa_.find(pedido);
  return {achado == mapa_.end() ? nullptr : achado->second, geracao_,
          guarda_arquivos() && abertos_ < maximo_de_abertos};
}

void CaminhosConhecidos::guardar(std::string_view pedido, CaminhoConhecido conhecido,
                                 Geracao geracao) {
  Mapa antigos;
  std::lock_guard trava(mutex_);
  // O arquivo só fica se a vigia garante que nada mudou desde a consulta que precedeu a abertura.
  // Um evento ainda não lido aqui esquece o arquivo na próxima consulta, que lê a fila antes.
  if (mapa_.size() >= maximo && !mapa_.contains(pedido)) {
    antigos.swap(mapa_);
    abertos_ = 0;
    if (vigia_) vigia_->soltar_arquivos();
  }
  if (conhecido.arquivo && (geracao != geracao_ || !guarda_arquivos() ||
                            abertos_ >= maximo_de_abertos || !vigiar_guardado(conhecido))) {
    conhecido.arquivo.reset();
  }
  if (auto anterior = mapa_.find(pedido); anterior != mapa_.end() && anterior->second->arquivo) {
    --abertos_;
  }
  if (conhecido.arquivo) ++abertos_;
  mapa_.insert_or_assign(std::string(pedido),
                         std::make_shared<const CaminhoConhecido>(std::move(conhecido)));
}

bool CaminhosConhecidos::vigiar_guardado(CaminhoConhecido& conhecido) {
  struct stat info;
  if (!vigia_->vigiar_arquivo(conhecido.arquivo->get()) ||
      ::fstat(conhecido.arquivo->get(), &info) != 0) {
    return false;
  }
  if (ctime_ns(info) != conhecido.ctime_ns) return false;
  // Com o mesmo ctime, só uma escrita no mesmo tique do relógio mudaria o tamanho: vale o de agora.
  conhecido.tamanho = static_cast<std::uint64_t>(info.st_size);
  return true;
}

void CaminhosConhecidos::esquecer(std::string_view pedido) {
  std::shared_ptr<const CaminhoConhecido> antigo;
  std::lock_guard trava(mutex_);
  auto achado = mapa_.find(pedido);
  if (achado == mapa_.end()) return;
  if (achado->second->arquivo) --abertos_;
  antigo = std::move(achado->second);
  mapa_.erase(achado);
}

}  // namespace servidor
