// O caminho de desenho pela máquina: com GL só em software (llvmpipe, softpipe, swrast, ou sem
// GL nenhum), o GTK desenha com cairo e o WebKit sem modo de composição. Nessas máquinas (VMs,
// sessões remotas, Xvfb) o GL em software é o que mais custa no início: a mesma página pinta
// várias vezes mais rápido e com bem menos memória sem ele. Com GPU de verdade, nada muda, e o
// que o usuário já tiver definido (GSK_RENDERER, WEBKIT_*) sempre ganha.
// Sem nenhum dispositivo de GPU que o processo possa abrir, a resposta já se sabe antes do
// gtk_init, e o GTK nem abre o GL: a iniciação do GL em software é a maior parte do gtk_init.

#include "plataforma/gtk/caminho_de_desenho.hpp"

#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "plataforma/gtk/ambiente_do_app.hpp"
#include "plataforma/gtk/decisao_de_desenho.hpp"

namespace plataforma::gtk {

namespace {

bool software = false;
bool decidido = false;
bool webkit_do_usuario = false;  // o modo de composição que o usuário pediu, antes do nosso

// Um nó de GPU que este processo pode abrir: o de renderização do DRM (/dev/dri/renderD*; o
// card* existe também só com o framebuffer simples, sem GPU) ou o driver proprietário da NVIDIA
// sem o módulo DRM.
bool gpu_acessivel() {
  std::error_code erro;
  for (const auto& entrada : std::filesystem::directory_iterator("/dev/dri", erro)) {
    if (entrada.path().filename().string().starts_with("renderD") &&
        ::access(entrada.path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return ::access("/dev/nvidiactl", R_OK | W_OK) == 0;
}

bool renderizador_de_software(const char* nome) {
  if (!nome) return true;
  for (const char* conhecido : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (std::strstr(nome, conhecido)) return true;
  }
  return false;
}

// Cria um contexto GL como o GTK criaria e pergunta quem desenha.
bool gl_so_em_software(GdkDisplay* tela) {
  g_autoptr(GError) erro = nullptr;
  GdkGLContext* contexto = gdk_display_create_gl_context(tela, &erro);
  if (!contexto) return true;
  bool resultado = true;
  if (gdk_gl_context_realize(contexto, &erro)) {
    gdk_gl_context_make_current(contexto);
    resultado = renderizador_de_software(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    gdk_gl_context_clear_current();
  }
  g_object_unref(contexto);
  return resultado;
}

bool usuario_escolheu_o_webkit() {
  return std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") ||
         std::getenv("WEBKIT_FORCE_COMPOSITING_MODE");
}

}  // namespace

void preparar_caminho_de_desenho() {
  webkit_do_usuario = usuario_escolheu_o_webkit();
  EscolhasDoUsuario usuario{.renderizador_do_gtk = std::getenv("GSK_RENDERER") != nullptr,
                            .depuracao_do_gdk = std::getenv("GDK_DEBUG") != nullptr ||
                                                std::getenv("GDK_DISABLE") != nullptr,
                            .modo_do_webkit = webkit_do_usuario};
  // A GPU só importa se a escolha do usuário ainda deixa algo para decidir.
  bool gpu = !(usuario.renderizador_do_gtk && usuario.modo_do_webkit) && gpu_acessivel();
  auto decisao = decidir_antes_do_gtk(usuario, gpu, gtk_get_minor_version());
  decidido = !decisao.sondar_gl;
  software = decisao.software;
  if (decisao.desligar_gl_do_gtk) {
    // Os dois textos são literais: terminam em NUL.
    definir_para_o_app(decisao.desligar_gl_do_gtk->nome.data(),
                       decisao.desligar_gl_do_gtk->valor.data());
    // Sem GL no GTK o WebKit avisaria no stderr ao descobrir; pelo ambiente ele nem tenta: nem
    // o modo de composição nem (WebKitGTK 2.42 em diante) o desenho por DMA-BUF, que é o que
    // pergunta pelo GL do GTK no 2.54.
    definir_para_o_app("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    definir_para_o_app("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  }
  if (decisao.cairo) definir_para_o_app("GSK_RENDERER", "cairo");
}

void escolher_caminho_de_desenho() {
  GdkDisplay* tela = gdk_display_get_default();
  if (decidido || !tela) return;
  software = gl_so_em_software(tela);
  if (software) definir_para_o_app("GSK_RENDERER", "cairo");
}

bool webkit_sem_composicao() {
  return software && !webkit_do_usuario;
}

}  // namespace plataforma::gtk
