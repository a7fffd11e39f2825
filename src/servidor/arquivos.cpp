#include "servidor/arquivos.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "servidor/caminho.hpp"
#include "servidor/tipos_de_midia.hpp"

namespace servidor {

namespace {

constexpr std::string_view arquivo_indice = "index.html";

// Diretórios cujos nomes de arquivo já mudam a cada build: podem ficar em cache para sempre.
bool cache_longo(std::string_view relativo) {
  auto primeiro = relativo.substr(0, relativo.find('/'));
  return primeiro == "_expo" || primeiro == "assets";
}

// O caminho canônico relativo à raiz, se estiver dentro dela (componente a componente).
std::optional<std::string_view> relativo_a(std::string_view raiz, std::string_view caminho) {
  if (raiz == "/") return caminho.size() > 1 ? std::optional(caminho.substr(1)) : std::nullopt;
  if (caminho.size() <= raiz.size() + 1 || !caminho.starts_with(raiz) ||
      caminho[raiz.size()] != '/') {
    return std::nullopt;
  }
  return caminho.substr(raiz.size() + 1);
}

// Caminho canônico do arquivo aberto, dito pelo próprio kernel: uma chamada em vez de um
// readlink por componente, e é o arquivo que vai ser enviado, não um que o substituiu depois.
std::optional<std::string> caminho_do_aberto(int fd, const std::string& candidato) {
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  char destino[PATH_MAX];
  auto n = ::readlink(proc, destino, sizeof destino);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof destino) return std::string(destino, n);
  // Sem /proc: o canônico pelo caminho.
  std::unique_ptr<char, decltype(&std::free)> canonico(::realpath(candidato.c_str(), nullptr),
                                                       &std::free);
  if (!canonico) return std::nullopt;
  return std::string(canonico.get());
}

// Resultado de abrir sem seguir links: o arquivo, ou se vale tentar pelo caminho geral.
struct SemLinks {
  int fd = -1;
  bool caminho_geral = false;  // há link no caminho, ou não há openat2 aqui
};

int openat2_sem_links(const char* caminho, std::uint64_t flags) {
  open_how como{};
  como.flags = flags;
  como.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, caminho, &como, sizeof como));
}

// EPERM vem de um sandbox com seccomp, que recusa toda chamada de openat2, ou de quem vigia os
// acessos (um antivírus via fanotify), que recusa só aquele arquivo. Abrir "/" só como caminho
// (O_PATH não passa pela vigia de acessos) diz qual dos dois.
bool openat2_recusado_sempre() {
  int fd = openat2_sem_links("/", O_PATH | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd < 0 && (errno == EPERM || errno == ENOSYS);
}

// Abre sem seguir link nenhum no caminho inteiro. Como a raiz é canônica e os segmentos não
// têm "." nem "..", se isso abre, o candidato já é o próprio caminho canônico: o caso comum
// sai sem nenhuma consulta extra. Kernel sem openat2 (ENOSYS) ou sandbox que o recusa:
// lembrado, e daí em diante sempre o caminho geral. Um arquivo recusado sozinho é só ausente.
SemLinks abrir_sem_links(const char* caminho) {
  static std::atomic<bool> sem_openat2 = false;
  if (sem_openat2.load(std::memory_order_relaxed)) return {-1, true};
  auto fd = openat2_sem_links(caminho, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) return {fd, false};
  if (errno == ENOSYS || errno == E2BIG || (errno == EPERM && openat2_recusado_sempre())) {
    sem_openat2.store(true, std::memory_order_relaxed);
    return {-1, true};
  }
  return {-1, errno == ELOOP};
}

}  // namespace

// Caminhos como texto: a raiz é canônica e os segmentos já vêm limpos, então juntar com "/"
// basta (e não custa a análise de componentes de std::filesystem::path a cada pedido).
std::string juntar(std::string_view raiz, std::string_view nome) {
  std::string caminho(raiz);
  if (!caminho.ends_with('/')) caminho += '/';
  caminho += nome;
  return caminho;
}

std::vector<std::string> candidatos(std::string_view raiz,
                                    const std::vector<std::string>& segmentos) {
  if (segmentos.empty()) return {juntar(raiz, arquivo_indice)};
  std::string r(raiz);
  for (const auto& segmento : segmentos) {
    if (!r.ends_with('/')) r += '/';
    r += segmento;
  }
  auto com_html = r + ".html";
  auto indice = juntar(r, arquivo_indice);
  return {std::move(r), std::move(com_html), std::move(indice)};
}

namespace {

http::Resposta resposta_de_arquivo(std::string_view tipo, bool longo,
                                   std::shared_ptr<const http::Descritor> arquivo,
                                   std::uint64_t tamanho) {
  http::Resposta resposta;
  resposta.campos = {
      {"Content-Type", tipo},
      {"Cache-Control", longo ? "public, max-age=31536000, immutable" : "no-cache"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "strict-origin-when-cross-origin"},
  };
  resposta.corpo = http::CorpoDeArquivo{std::move(arquivo), tamanho};
  return resposta;
}

// O arquivo servido é sempre o descritor aberto neste pedido: os metadados, o tamanho e os bytes
// são dele, mesmo que o caminho seja trocado (rename) ou apagado logo depois. Em `conhecido`, o
// que o pedido seguinte do mesmo caminho pode aproveitar: só o que o kernel abriu sem seguir
// link nenhum.
std::optional<http::Resposta> arquivo_do_disco(
    std::string_view raiz, const std::string& candidato,
    std::optional<CaminhoConhecido>* conhecido = nullptr) {
  // Só arquivos regulares (seguindo links): diretório, FIFO, dispositivo ou link quebrado, nada.
  // O_NONBLOCK em todo open: um FIFO no lugar do arquivo não trava o trabalhador.
  struct stat info;
  std::optional<std::string> canonico;
  auto sem_links = abrir_sem_links(candidato.c_str());
  http::Descritor fd(sem_links.fd);
  if (fd) {
    canonico = candidato;
  } else if (sem_links.caminho_geral) {
    conhecido = nullptr;
    // Há link no caminho. Os metadados vêm antes do open, que num dispositivo apontado por um
    // link já teria efeito; depois, o kernel diz onde o arquivo aberto está de fato.
    if (::stat(candidato.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    fd = http::Descritor(::open(candidato.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd) canonico = caminho_do_aberto(fd.get(), candidato);
  }
  if (!canonico || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Links dentro do export que levam para fora dele não são servidos.
  auto relativo = relativo_a(raiz, *canonico);
  if (!relativo) return std::nullopt;
  auto tipo = tipo_de_conteudo(*canonico);
  bool longo = cache_longo(*relativo);
  auto arquivo = std::make_shared<const http::Descritor>(std::move(fd));
  auto tamanho = static_cast<std::uint64_t>(info.st_size);
  if (conhecido) {
    conhecido->emplace(CaminhoConhecido{candidato, tipo, longo, arquivo, ctime_ns(info), tamanho});
  }
  return resposta_de_arquivo(tipo, longo, std::move(arquivo), tamanho);
}

}  // namespace

std::optional<http::Resposta> arquivo(std::string_view raiz, const std::string& candidato) {
  return arquivo_do_disco(raiz, candidato);
}

namespace {

// O arquivo guardado, com o tamanho guardado (a vigia garante que o caminho ainda o abriria e que
// ninguém escreveu nele, por nome nenhum), ou o candidato aberto de novo como na primeira vez, sem
// seguir link nenhum: se ainda é um arquivo comum, a resposta é a mesma que a busca inteira daria.
// Em `reaberto`, o que abriu de novo, para guardar no lugar.
std::optional<http::Resposta> de_novo(const CaminhoConhecido& conhecido,
                                      std::optional<CaminhoConhecido>& reaberto) {
  if (conhecido.arquivo) {
    return resposta_de_arquivo(conhecido.tipo, conhecido.cache_longo, conhecido.arquivo,
                               conhecido.tamanho);
  }
  struct stat info;
  http::Descritor fd(abrir_sem_links(conhecido.candidato.c_str()).fd);
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  reaberto = conhecido;
  reaberto->arquivo = std::make_shared<const http::Descritor>(std::move(fd));
  reaberto->ctime_ns = ctime_ns(info);
  reaberto->tamanho = static_cast<std::uint64_t>(info.st_size);
  return resposta_de_arquivo(conhecido.tipo, conhecido.cache_longo, reaberto->arquivo,
                             reaberto->tamanho);
}

}  // namespace

http::Resposta rota_estatica(const std::filesystem::path& raiz, std::string_view caminho,
                             CaminhosConhecidos* conhecidos) {
  CaminhosConhecidos::Geracao geracao = 0;
  if (conhecidos) {
    auto achado = conhecidos->achar(caminho);
    geracao = achado.geracao;
    if (achado.conhecido) {
      std::optional<CaminhoConhecido> reaberto;
      if (auto resposta = de_novo(*achado.conhecido, reaberto)) {
        // Aberto de novo com a vigia inteira: da próxima vez, sem abrir.
        if (reaberto && achado.guarda_arquivos) {
          conhecidos->guardar(caminho, std::move(*reaberto), geracao);
        }
        return std::move(*resposta);
      }
      conhecidos->esquecer(caminho);
    }
  }
  auto segmentos = caminho_relativo(caminho);
  if (!segmentos) return http::Resposta::vazia(400);
  // Só o primeiro candidato é lembrado: um candidato anterior que passasse a existir, ou um
  // arquivo criado onde antes caía no index.html, nunca ficam escondidos atrás de um lembrado.
  bool primeiro = true;
  for (const auto& candidato : candidatos(raiz.native(), *segmentos)) {
    std::optional<CaminhoConhecido> conhecido;
    auto resposta =
        arquivo_do_disco(raiz.native(), candidato, primeiro && conhecidos ? &conhecido : nullptr);
    primeiro = false;
    if (!resposta) continue;
    if (conhecido) conhecidos->guardar(caminho, std::move(*conhecido), geracao);
    return std::move(*resposta);
  }
  // Aplicação de página única: o que não é arquivo vira index.html (o roteador do app decide).
  if (!segmentos->empty()) {
    if (auto resposta = arquivo_do_disco(raiz.native(), juntar(raiz.native(), arquivo_indice))) {
      return std::move(*resposta);
    }
  }
  return http::Resposta::vazia(404);
}

}  // namespace servidor
