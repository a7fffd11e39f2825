#include "servidor/arquivos_abertos.hpp"

#include <mutex>

namespace servidor {

namespace {

bool mesmo_instante(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// O ctime muda com qualquer escrita, troca de permissões ou de nome; os outros campos pegam o
// que acontece dentro do mesmo tique do relógio do sistema de arquivos.
bool sem_mudanca(const struct stat& agora, const struct stat& antes) {
  return agora.st_dev == antes.st_dev && agora.st_ino == antes.st_ino &&
         agora.st_size == antes.st_size && mesmo_instante(agora.st_mtim, antes.st_mtim) &&
         mesmo_instante(agora.st_ctim, antes.st_ctim);
}

}  // namespace

std::shared_ptr<const ArquivoAberto> ArquivosAbertos::conferir(std::string_view pedido,
                                                               std::uint64_t& tamanho) {
  std::shared_ptr<const ArquivoAberto> guardado;
  {
    std::shared_lock trava(mutex_);
    auto achado = mapa_.find(pedido);
    if (achado == mapa_.end()) return nullptr;
    guardado = achado->second;
  }
  struct stat agora;
  if (::stat(guardado->caminho.c_str(), &agora) != 0 || !sem_mudanca(agora, guardado->info)) {
    return nullptr;
  }
  tamanho = static_cast<std::uint64_t>(agora.st_size);
  return guardado;
}

void ArquivosAbertos::guardar(std::string_view pedido, ArquivoAberto aberto) {
  auto novo = std::make_shared<const ArquivoAberto>(std::move(aberto));
  Mapa antigos;
  {
    std::unique_lock trava(mutex_);
    if (mapa_.size() >= maximo && !mapa_.contains(pedido)) antigos.swap(mapa_);
    mapa_.insert_or_assign(std::string(pedido), std::move(novo));
  }
  // Os descritores dos que saíram fecham fora da trava.
}

}  // namespace servidor
