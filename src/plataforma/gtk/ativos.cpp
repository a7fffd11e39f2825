// Ativos embutidos no executável (a página da janela de porta ocupada), servidos por um esquema
// próprio do contexto web, da memória e sem rede.

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

void servir_ativo(WebKitURISchemeRequest* pedido, App::Nucleo& nucleo) {
  std::string caminho = webkit_uri_scheme_request_get_path(pedido);
  if (caminho.empty() || caminho == "/") caminho = "/index.html";
  for (const auto& ativo : nucleo.configuracao.ativos) {
    if (ativo.caminho != caminho) continue;
    auto bytes = Objeto<GInputStream>::adotar(g_memory_input_stream_new_from_data(
        ativo.bytes.data(), static_cast<gssize>(ativo.bytes.size()), nullptr));
    webkit_uri_scheme_request_finish(pedido, bytes.get(), static_cast<gint64>(ativo.bytes.size()),
                                     ativo.tipo.c_str());
    return;
  }
  g_autoptr(GError) erro =
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "ativo inexistente");
  webkit_uri_scheme_request_finish_error(pedido, erro);
}

}  // namespace

void registrar_esquema() {
  static bool registrado = false;
  if (registrado) return;
  registrado = true;
  // O esquema fica registrado no contexto web do processo inteiro; os ativos vêm do app que
  // está rodando na hora do pedido (nenhum ponteiro para um app que já acabou).
  webkit_web_context_register_uri_scheme(
      webkit_web_context_get_default(), esquema_embutido,
      +[](WebKitURISchemeRequest* pedido, gpointer) {
        if (auto nucleo = nucleo_do_processo) return servir_ativo(pedido, *nucleo);
        g_autoptr(GError) erro =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "o app já terminou");
        webkit_uri_scheme_request_finish_error(pedido, erro);
      },
      nullptr, nullptr);
}

}  // namespace plataforma::gtk
