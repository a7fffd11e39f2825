// Downloads: o destino padrão (pasta Downloads, primeiro nome livre, reservado antes de o WebKit
// gravar), os eventos "pedido" e "terminado" para o tratador da janela, e revelar o arquivo
// salvo no gerenciador de arquivos.

#include <filesystem>
#include <optional>
#include <string>

#include "plataforma/destino.hpp"
#include "plataforma/gtk/interno.hpp"

namespace plataforma {

namespace fs = std::filesystem;
using gtk::Objeto;

namespace gtk {

namespace {

// Um download em andamento: o tratador da janela de onde ele veio (uma cópia, que continua
// valendo se a janela fechar antes do fim) e a nossa reserva no disco.
struct Download {
  std::function<bool(EventoDeDownload&)> tratador;
  std::string endereco;
  std::optional<Reserva> reserva;
  bool falhou = false;
};

// Pastas onde tentar, em ordem: a Downloads do usuário (XDG_DOWNLOAD_DIR, como o GLib a lê),
// o diretório de trabalho e, por último, a pasta pessoal. Só caminhos absolutos: um relativo o
// WebKit recusa (com um CRITICAL), e nada seria salvo.
std::vector<fs::path> pastas_de_destino() {
  std::vector<fs::path> pastas;
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      downloads && g_path_is_absolute(downloads)) {
    std::error_code erro;
    fs::create_directories(downloads, erro);  // a pasta pode nunca ter sido criada
    pastas.emplace_back(downloads);
  }
  std::error_code erro;
  if (auto atual = fs::current_path(erro); !erro && atual.is_absolute()) {
    pastas.push_back(std::move(atual));
  }
  if (const char* pessoal = g_get_home_dir(); pessoal && g_path_is_absolute(pessoal)) {
    pastas.emplace_back(pessoal);
  }
  return pastas;
}

// O destino padrão, reservado; sem reserva possível, o caminho na primeira pasta (e o WebKit,
// sem licença para sobrescrever, falha em vez de tocar num arquivo que exista). Sem pasta
// nenhuma, nada: o download é cancelado.
std::optional<std::pair<fs::path, std::optional<Reserva>>> destino_padrao(const char* sugerido) {
  auto nome = nome_de_arquivo_seguro(sugerido ? sugerido : "");
  auto pastas = pastas_de_destino();
  for (const auto& pasta : pastas) {
    if (auto reserva = reservar_destino(pasta, nome)) {
      return std::pair(reserva->caminho, std::optional(*reserva));
    }
  }
  if (pastas.empty()) return std::nullopt;
  return std::pair(pastas.front() / nome, std::optional<Reserva>());
}

gboolean decidir_destino(WebKitDownload* download, const char* sugerido, Download& estado) {
  auto padrao = destino_padrao(sugerido);
  if (!padrao) {
    webkit_download_cancel(download);
    return TRUE;
  }
  auto [proposto, reserva] = std::move(*padrao);
  EventoDeDownload evento = PedidoDeDownload{estado.endereco, proposto};
  bool segue = estado.tratador(evento);
  const auto& destino = std::get<PedidoDeDownload>(evento).destino;
  bool e_a_reserva = reserva && destino == reserva->caminho;
  if (reserva && (!segue || !e_a_reserva)) desfazer_reserva(*reserva);
  // Um destino relativo vindo do tratador também não seria aceito pelo WebKit.
  if (!segue || !destino.is_absolute()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  if (e_a_reserva) estado.reserva = std::move(reserva);
  // Sobrescrever só a nossa reserva vazia; um destino trocado pelo tratador nunca apaga nada.
  webkit_download_set_allow_overwrite(download, e_a_reserva);
  webkit_download_set_destination(download, destino.c_str());
  return TRUE;
}

void terminar(WebKitDownload* download, Download& estado) {
  bool sucesso = !estado.falhou;
  // Falhou ou foi cancelado: a reserva não fica vazia na pasta (o que o WebKit gravou é dele).
  if (!sucesso && estado.reserva) desfazer_reserva(*estado.reserva);
  DownloadTerminado terminado{estado.endereco, std::nullopt, sucesso};
  if (const char* destino = webkit_download_get_destination(download); destino && *destino) {
    terminado.caminho = fs::path(destino);
  }
  EventoDeDownload evento = std::move(terminado);
  (void)estado.tratador(evento);
}

void ao_comecar(WebKitDownload* download) {
  if (!nucleo_do_processo) return;
  WebKitWebView* webview = webkit_download_get_web_view(download);
  std::function<bool(EventoDeDownload&)> tratador;
  for (const auto& [rotulo, janela] : nucleo_do_processo->janelas) {
    if (janela->webview.get() == webview) tratador = janela->configuracao.ao_baixar;
  }
  if (!tratador) return;  // sem tratador: o comportamento padrão do WebKit

  auto estado = std::make_shared<Download>();
  estado->tratador = std::move(tratador);
  estado->endereco = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // As closures vivem com o download: o estado vai junto quando ele acaba.
  Sinal<gboolean(WebKitDownload*, char*)>::conectar(
      download, "decide-destination", [estado](WebKitDownload* download, char* sugerido) {
        return decidir_destino(download, sugerido, *estado);
      });
  Sinal<void(WebKitDownload*, GError*)>::conectar(
      download, "failed", [estado](WebKitDownload*, GError*) { estado->falhou = true; });
  // "finished" vem também depois de "failed": um só evento de fim.
  Sinal<void(WebKitDownload*)>::conectar(
      download, "finished", [estado](WebKitDownload* download) { terminar(download, *estado); });
}

// Sem gerenciador que atenda ShowItems: a pasta do arquivo no programa padrão para pastas.
void abrir_a_pasta(const fs::path& arquivo) {
  auto pasta = Objeto<GFile>::adotar(g_file_new_for_path(arquivo.parent_path().c_str()));
  g_autofree char* uri = g_file_get_uri(pasta.get());
  (void)lancar(uri);
}

void revelar(const fs::path& arquivo) {
  // O gerenciador de arquivos abre a pasta com o arquivo selecionado (interface do
  // freedesktop.org que o Nautilus, o Nemo, o Dolphin, o Thunar... implementam).
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject*, GAsyncResult* resultado, gpointer dados) {
        std::unique_ptr<fs::path> arquivo(static_cast<fs::path*>(dados));
        auto barramento = Objeto<GDBusConnection>::adotar(g_bus_get_finish(resultado, nullptr));
        if (!barramento) return abrir_a_pasta(*arquivo);
        auto alvo = Objeto<GFile>::adotar(g_file_new_for_path(arquivo->c_str()));
        g_autofree char* uri = g_file_get_uri(alvo.get());
        const char* uris[] = {uri, nullptr};
        g_dbus_connection_call(
            barramento.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            +[](GObject* barramento, GAsyncResult* resultado, gpointer dados) {
              std::unique_ptr<fs::path> arquivo(static_cast<fs::path*>(dados));
              g_autoptr(GVariant) resposta =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(barramento), resultado, nullptr);
              // Ninguém atende o nome (ou a chamada falhou): a pasta, pelo menos.
              if (!resposta) abrir_a_pasta(*arquivo);
            },
            arquivo.release());
      },
      new fs::path(arquivo));
}

}  // namespace

void ligar_downloads(WebKitNetworkSession* sessao) {
  Sinal<void(WebKitNetworkSession*, WebKitDownload*)>::conectar(
      sessao, "download-started",
      [](WebKitNetworkSession*, WebKitDownload* download) { ao_comecar(download); });
}

}  // namespace gtk

void App::revelar_arquivo(const fs::path& caminho) const {
  if (!gtk::na_thread_principal()) {
    gtk::postar([caminho] { gtk::revelar(caminho); });
    return;
  }
  gtk::revelar(caminho);
}

}  // namespace plataforma
