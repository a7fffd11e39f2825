#include <gtest/gtest.h>

#include "servidor/tipos_de_midia.hpp"

namespace servidor {
namespace {

TEST(TiposDeMidia, ContentTypePorExtensao) {
  const std::pair<std::string_view, std::string_view> casos[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"a.htm", "text/html; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      // As linhas fixas saem como estão, mesmo com nome obsoleto no registro da IANA.
      {"m.mjs", "application/javascript; charset=utf-8"},
      {"s.css", "text/css; charset=utf-8"},
      {"d.json", "application/json; charset=utf-8"},
      {"app.js.map", "text/plain; charset=utf-8"},
      {"l.txt", "text/plain; charset=utf-8"},
      {"x.xml", "text/xml; charset=utf-8"},
      {"t.csv", "text/csv; charset=utf-8"},
      {"i.svg", "image/svg+xml"},
      {"m.webmanifest", "application/manifest+json"},
      {"w.wasm", "application/wasm"},
      {"i.png", "image/png"},
      {"i.jpg", "image/jpeg"},
      {"i.jpeg", "image/jpeg"},
      {"i.gif", "image/gif"},
      {"i.webp", "image/webp"},
      {"i.avif", "image/avif"},
      {"favicon.ico", "image/x-icon"},
      {"f.woff", "application/font-woff"},
      {"f.woff2", "font/woff2"},
      {"f.ttf", "font/ttf"},
      {"f.otf", "application/font-sfnt"},
      {"f.eot", "application/vnd.ms-fontobject"},
      {"a.mp3", "audio/mpeg"},
      {"v.mp4", "video/mp4"},
      {"v.webm", "video/webm"},
      {"d.pdf", "application/pdf"},
      // Sem distinção de caixa; só o nome do arquivo conta.
      {"/a/FOTO.PNG", "image/png"},
      {"/a/Dados.Json", "application/json; charset=utf-8"},
      {"/dir.js/leia-me", "application/octet-stream"},
      // Sem extensão, nome oculto, extensão vazia ou desconhecida, extensão não UTF-8.
      {"leia-me", "application/octet-stream"},
      {".oculto", "application/octet-stream"},
      {"ponto.", "application/octet-stream"},
      {"x.desconhecida", "application/octet-stream"},
      {"x.\xFF", "application/octet-stream"},
      // Fora das linhas obrigatórias, vale a tabela padrão, com os nomes obsoletos trocados.
      {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"pagina.man", "text/troff; charset=utf-8"},
      {"doc.fm", "application/vnd.framemaker"},
  };
  for (const auto& [caminho, esperado] : casos) {
    EXPECT_EQ(tipo_de_conteudo(caminho), esperado) << caminho;
  }
}

TEST(TiposDeMidia, TabelaPadraoCompleta) {
  // A tabela vem do mime.types do Debian: mais de mil extensões.
  EXPECT_EQ(tipo_de_midia("ogg"), "audio/ogg");
  EXPECT_EQ(tipo_de_midia("ZIP"), "application/zip");
  EXPECT_EQ(tipo_de_midia(std::string(64, 'a')), tipo_generico);
}

}  // namespace
}  // namespace servidor
