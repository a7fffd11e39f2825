#include "servidor/vigia.hpp"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

namespace servidor {

namespace fs = std::filesystem;

namespace {

// O que muda a resolução de um caminho. IN_MODIFY fica de fora: uma escrita não muda qual
// arquivo um nome abre, e viria a cada bloco escrito.
constexpr std::uint32_t eventos =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// Num arquivo guardado, o que muda a resposta que ele dá: os bytes e o tamanho (o guardado
// responde sem fstat), a permissão e os links. Escritas seguidas viram um evento só na fila.
constexpr std::uint32_t eventos_de_arquivo = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Sistemas de arquivos em que toda mudança passa por este kernel. Num de rede (NFS, SMB), no
// FUSE ou num compartilhado com uma VM, outra máquina muda os arquivos sem evento nenhum.
bool tipo_local(const struct statfs& info) {
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case SQUASHFS_MAGIC:
    case ISOFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case 0x2fc12fc1:  // zfs
    case 0xca451a4e:  // bcachefs
    case 0x7366746e:  // ntfs3
      return true;
    default:
      return false;
  }
}

bool sistema_local(const fs::path& pasta) {
  struct statfs info;
  return ::statfs(pasta.c_str(), &info) == 0 && tipo_local(info);
}

// A pasta está num sistema local: a da raiz, ou outro montado dentro do export.
bool vigiavel(const fs::path& pasta, dev_t dispositivo_da_raiz) {
  struct stat info;
  if (::lstat(pasta.c_str(), &info) != 0) return false;
  return info.st_dev == dispositivo_da_raiz || sistema_local(pasta);
}

}  // namespace

std::unique_ptr<Vigia> Vigia::criar(fs::path raiz) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<Vigia> vigia(new Vigia(fd, std::move(raiz)));
  vigia->refazer();
  return vigia;
}

Vigia::~Vigia() {
  ::close(fd_);
}

// Uma pasta vigiada sem seguir links; ela mesma tem de ser uma pasta de verdade.
bool Vigia::vigiar(const fs::path& pasta, Pasta dados, std::unordered_map<int, Pasta>& novas) {
  int wd = ::inotify_add_watch(fd_, pasta.c_str(), eventos | IN_DONT_FOLLOW | IN_ONLYDIR);
  if (wd < 0) return false;
  novas.insert_or_assign(wd, std::move(dados));
  return true;
}

// Vigia de novo tudo, do zero: as pastas acima da raiz, a raiz e cada pasta dentro dela. As
// vigias antigas que não valem mais (uma pasta que saiu do export) são retiradas.
void Vigia::refazer() {
  std::unordered_map<int, Pasta> novas;
  bool inteira = true;
  // Acima da raiz: "/" vigia "tmp", "/tmp" vigia "web"...
  fs::path acima = raiz_.root_path();
  for (const auto& nome : raiz_.relative_path()) {
    if (!vigiar(acima, {nome.native(), true}, novas)) inteira = false;
    acima /= nome;
  }
  struct stat da_raiz {};
  if (::stat(raiz_.c_str(), &da_raiz) != 0 || !sistema_local(raiz_) || !vigiar(raiz_, {}, novas)) {
    inteira = false;
  }
  std::error_code erro;
  fs::recursive_directory_iterator pasta(raiz_, erro), fim;
  if (erro) inteira = false;
  for (; inteira && pasta != fim; pasta.increment(erro)) {
    if (erro) {
      inteira = false;
      break;
    }
    if (pasta->symlink_status(erro).type() != fs::file_type::directory) continue;
    if (novas.size() > maximo_de_pastas) break;
    if (!vigiavel(pasta->path(), da_raiz.st_dev) || !vigiar(pasta->path(), {}, novas)) {
      inteira = false;
    }
  }
  if (erro) inteira = false;
  // Grande demais: refazer a cada mudança prenderia os pedidos. A vigia desiste de vez, e cada
  // pedido abre de novo.
  if (novas.size() > maximo_de_pastas) {
    for (const auto& [wd, dados] : novas) ::inotify_rm_watch(fd_, wd);
    novas.clear();
    quebrada_ = true;
  }
  for (const auto& [wd, dados] : pastas_) {
    if (!novas.contains(wd)) ::inotify_rm_watch(fd_, wd);
  }
  pastas_ = std::move(novas);
  inteira_ = inteira;
}

bool Vigia::vigiar_arquivo(int fd) {
  if (quebrada_ || arquivos_.size() >= maximo_de_arquivos) return false;
  // Um arquivo montado sozinho dentro do export (de um NFS, de um FUSE) muda sem evento.
  struct statfs sistema;
  if (::fstatfs(fd, &sistema) != 0 || !tipo_local(sistema)) return false;
  // O caminho de /proc leva ao arquivo aberto, e não ao que tiver o nome dele agora.
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  int wd = ::inotify_add_watch(fd_, proc, eventos_de_arquivo);
  if (wd < 0) return false;
  arquivos_.insert(wd);
  return true;
}

void Vigia::soltar_arquivos() {
  for (int wd : arquivos_) ::inotify_rm_watch(fd_, wd);
  arquivos_.clear();
}

bool Vigia::ler() {
  if (quebrada_) return true;
  // Quase sempre a fila está vazia: perguntar o tamanho custa menos que uma leitura que falha.
  int pendentes = 0;
  if (::ioctl(fd_, FIONREAD, &pendentes) == 0 && pendentes == 0) return false;
  alignas(inotify_event) char buffer[16 * 1024];
  bool mudou = false;
  bool refazer_tudo = false;
  // Uma enxurrada sem fim não prende a trava: depois de tantas leituras, o que sobrou fica para a
  // próxima vez, e esta já conta como mudança.
  for (int leituras = 0;; ++leituras) {
    if (leituras == 64) {
      mudou = true;
      break;
    }
    auto lidos = ::read(fd_, buffer, sizeof buffer);
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (lidos <= 0) {
      quebrada_ = true;
      return true;
    }
    for (const char* p = buffer; p < buffer + lidos;) {
      inotify_event evento;
      std::memcpy(&evento, p, sizeof evento);
      std::string_view nome(p + sizeof evento,
                            evento.len ? ::strnlen(p + sizeof evento, evento.len) : 0);
      p += sizeof evento + evento.len;
      if (evento.mask & IN_Q_OVERFLOW) {
        refazer_tudo = true;
        continue;
      }
      auto achada = pastas_.find(evento.wd);
      if (achada == pastas_.end()) {
        // Um arquivo guardado mudou (ou foi apagado: IN_IGNORED vem depois, e a vigia dele já
        // saiu). De uma vigia retirada (pasta que saiu do export, tudo refeito, arquivos
        // soltos), nada.
        if (auto arquivo = arquivos_.find(evento.wd); arquivo != arquivos_.end()) {
          mudou = true;
          if (evento.mask & IN_IGNORED) arquivos_.erase(arquivo);
        }
        continue;
      }
      const bool acima = achada->second.acima;
      if (acima) {
        // Só o nome que leva à raiz, ou a própria pasta (trocada, apagada, permissão).
        if (!nome.empty() && nome != achada->second.proximo) continue;
        refazer_tudo = true;
      }
      mudou = true;
      if (evento.mask & IN_IGNORED) {
        pastas_.erase(achada);
        continue;
      }
      // Uma pasta nova, que chegou ou saiu, ou a raiz movida: as vigias precisam acompanhar.
      if ((evento.mask & IN_ISDIR) && (evento.mask & (IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO))) {
        refazer_tudo = true;
      }
      if (evento.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) refazer_tudo = true;
    }
  }
  if (refazer_tudo) refazer();
  return mudou || refazer_tudo;
}

}  // namespace servidor
