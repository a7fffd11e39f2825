// O caminho de desenho pela máquina: com GL só em software (llvmpipe, softpipe, swrast, ou sem
// GL nenhum), o GTK desenha com cairo e o WebKit sem modo de composição. Nessas máquinas (VMs,
// sessões remotas, Xvfb) o GL em software é o que mais custa no início: a mesma página pinta
// várias vezes mais rápido e com bem menos memória sem ele. Com GPU de verdade, nada muda, e o
// que o usuário já tiver definido (GSK_RENDERER, WEBKIT_*) sempre ganha.

#include "plataforma/gtk/caminho_de_desenho.hpp"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "plataforma/gtk/ambiente_do_app.hpp"

namespace plataforma::gtk {

namespace {

bool software = false;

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

void escolher_caminho_de_desenho() {
  GdkDisplay* tela = gdk_display_get_default();
  if (!tela) return;
  // Quem já escolheu o renderizador do GTK e o modo do WebKit não precisa da sonda.
  if (std::getenv("GSK_RENDERER") && usuario_escolheu_o_webkit()) return;
  software = gl_so_em_software(tela);
  if (software) definir_para_o_app("GSK_RENDERER", "cairo");
}

bool webkit_sem_composicao() {
  return software && !usuario_escolheu_o_webkit();
}

}  // namespace plataforma::gtk
