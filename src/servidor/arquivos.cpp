#include "servidor/arquivos.hpp"

#include <fcntl.h>
#include <sys/stat.h>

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

}  // namespace

std::vector<std::filesystem::path> candidatos(const std::filesystem::path& raiz,
                                              const std::vector<std::string>& segmentos) {
  if (segmentos.empty()) return {raiz / arquivo_indice};
  auto r = raiz;
  for (const auto& segmento : segmentos) r /= segmento;
  auto com_html = r;
  com_html += ".html";
  auto indice = r / arquivo_indice;
  return {std::move(r), std::move(com_html), std::move(indice)};
}

std::optional<http::Resposta> arquivo(const std::filesystem::path& raiz,
                                      const std::filesystem::path& candidato) {
  struct stat info;
  if (::stat(candidato.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> canonico(::realpath(candidato.c_str(), nullptr),
                                                       &std::free);
  if (!canonico) return std::nullopt;
  auto relativo = relativo_a(raiz.native(), canonico.get());
  if (!relativo) return std::nullopt;
  // O canônico não tem links: O_NOFOLLOW impede que um link trocado no meio tempo leve para
  // fora; O_NONBLOCK impede que um FIFO posto no lugar prenda o trabalhador.
  http::Descritor fd(::open(canonico.get(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  http::Resposta resposta;
  resposta.campos = {
      {"Content-Type", tipo_de_conteudo(canonico.get())},
      {"Cache-Control",
       cache_longo(*relativo) ? "public, max-age=31536000, immutable" : "no-cache"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "strict-origin-when-cross-origin"},
  };
  resposta.corpo = http::CorpoDeArquivo{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
  return resposta;
}

http::Resposta rota_estatica(const std::filesystem::path& raiz, std::string_view caminho) {
  auto segmentos = caminho_relativo(caminho);
  if (!segmentos) return http::Resposta::vazia(400);
  for (const auto& candidato : candidatos(raiz, *segmentos)) {
    if (auto resposta = arquivo(raiz, candidato)) return std::move(*resposta);
  }
  // Aplicação de página única: o que não é arquivo vira index.html (o roteador do app decide).
  if (!segmentos->empty()) {
    if (auto resposta = arquivo(raiz, raiz / arquivo_indice)) return std::move(*resposta);
  }
  return http::Resposta::vazia(404);
}

}  // namespace servidor
