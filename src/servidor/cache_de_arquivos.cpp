#include "servidor/cache_de_arquivos.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "servidor/threads.hpp"

namespace servidor {

namespace fs = std::filesystem;

namespace {

// Entradas guardadas (cada resposta de arquivo segura um descritor aberto); passando disso, o
// cache recomeça vazio.
constexpr std::size_t maximo_de_entradas = 1024;
// Pastas vigiadas; um export maior que isso fica sem cache.
constexpr std::size_t maximo_de_pastas = 4096;

constexpr std::uint32_t eventos = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                  IN_DELETE_SELF | IN_MODIFY | IN_MOVE_SELF | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_ONLYDIR;

// Vigia `pasta` e as pastas dentro dela (sem seguir links). Falso se alguma não deu.
bool vigiar_arvore(int inotify, const fs::path& pasta, std::size_t& pastas) {
  if (++pastas > maximo_de_pastas || ::inotify_add_watch(inotify, pasta.c_str(), eventos) < 0) {
    return false;
  }
  std::error_code erro;
  for (fs::recursive_directory_iterator it(pasta, erro), fim; !erro && it != fim;
       it.increment(erro)) {
    if (!it->is_directory(erro) || it->is_symlink(erro)) continue;
    if (++pastas > maximo_de_pastas ||
        ::inotify_add_watch(inotify, it->path().c_str(), eventos) < 0) {
      return false;
    }
  }
  return !erro;
}

}  // namespace

void CacheDeArquivos::vigiar() {
  // A thread da vigilância vive com o processo, como os trabalhadores.
  iniciar_thread([cache = shared_from_this()] {
    int inotify = ::inotify_init1(IN_CLOEXEC);
    if (inotify < 0) return;
    std::size_t pastas = 0;
    if (!vigiar_arvore(inotify, cache->raiz_, pastas)) {
      ::close(inotify);
      return;
    }
    // Vigiada a árvore, o que se montar daqui em diante pode ser guardado.
    cache->geracao_.store(1, std::memory_order_release);
    std::vector<char> buffer(64 * 1024);
    bool desligado = false;
    for (;;) {
      auto n = ::read(inotify, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      cache->esvaziar();
      if (desligado) continue;
      // Pasta nova (criada ou trazida para dentro): passa a ser vigiada. O cache esvazia de
      // novo depois, para não valer o que foi guardado antes de a vigilância chegar nela.
      bool pasta_nova = false;
      for (char* p = buffer.data(); p < buffer.data() + n;) {
        auto* evento = reinterpret_cast<inotify_event*>(p);
        if ((evento->mask & IN_ISDIR) && (evento->mask & (IN_CREATE | IN_MOVED_TO))) {
          pasta_nova = true;
        }
        p += sizeof(inotify_event) + evento->len;
      }
      if (pasta_nova) {
        // Sem saber qual pasta (o nome vem relativo a um descritor de vigilância): revigiar
        // a árvore toda; o kernel não duplica vigilâncias de uma mesma pasta.
        std::size_t contadas = 0;
        if (!vigiar_arvore(inotify, cache->raiz_, contadas)) desligado = true;
        cache->esvaziar();
      }
    }
    // Sem vigilância, nada guardado pode ser confiado: o cache para de guardar.
    cache->geracao_.store(0, std::memory_order_release);
    cache->esvaziar();
  });
}

std::optional<http::Resposta> CacheDeArquivos::procurar(std::string_view caminho) const {
  std::shared_lock trava(mutex_);
  auto achada = respostas_.find(caminho);
  if (achada == respostas_.end()) return std::nullopt;
  return achada->second;
}

void CacheDeArquivos::guardar(std::string_view caminho, const http::Resposta& resposta,
                              std::uint64_t geracao) {
  std::unique_lock trava(mutex_);
  // Geração 0: vigilância perdida; outra geração: o export mudou enquanto a resposta era montada.
  if (geracao == 0 || geracao != geracao_.load(std::memory_order_acquire)) return;
  if (respostas_.size() >= maximo_de_entradas) respostas_.clear();
  respostas_.insert_or_assign(std::string(caminho), resposta);
}

void CacheDeArquivos::esvaziar() {
  Mapa antigas;
  {
    std::unique_lock trava(mutex_);
    auto geracao = geracao_.load(std::memory_order_relaxed);
    if (geracao != 0) geracao_.store(geracao + 1, std::memory_order_release);
    antigas.swap(respostas_);
  }
  // Os descritores fecham fora da trava.
}

}  // namespace servidor
