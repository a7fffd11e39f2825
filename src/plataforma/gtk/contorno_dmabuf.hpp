#pragma once

// Contorno: com o driver proprietário da NVIDIA, o renderizador DMA-BUF do WebKitGTK deixa a
// janela em branco em várias versões (WebKitGTK 2.42 a 2.46 pelo menos). Apagar quando o
// Debian trouxer uma versão em que o problema não aparece mais com o driver carregado.

#include <unistd.h>

#include "plataforma/gtk/ambiente_do_app.hpp"

namespace plataforma::gtk {

// Antes do primeiro webview; respeita o que o usuário já tiver definido.
inline void contornar_dmabuf_da_nvidia() {
  if (::access("/sys/module/nvidia", F_OK) == 0) {
    definir_para_o_app("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  }
}

}  // namespace plataforma::gtk
