#pragma once

// Contorno: com o driver proprietário da NVIDIA, o renderizador DMA-BUF do WebKitGTK deixa a
// janela em branco em várias versões (WebKitGTK 2.42 a 2.46 pelo menos). Apagar quando o
// Debian trouxer uma versão em que o problema não aparece mais com o driver carregado.

#include <unistd.h>

#include <cstdlib>
#include <span>

namespace plataforma::gtk {

inline constexpr const char* variavel_do_dmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Se fomos nós que definimos a variável (e não o usuário).
inline bool& dmabuf_definido_aqui() {
  static bool definido = false;
  return definido;
}

// Antes do primeiro webview; respeita o que o usuário já tiver definido.
inline void contornar_dmabuf_da_nvidia() {
  if (std::getenv(variavel_do_dmabuf) != nullptr) return;
  if (::access("/sys/module/nvidia", F_OK) == 0) {
    ::setenv(variavel_do_dmabuf, "1", 0);
    dmabuf_definido_aqui() = true;
  }
}

// As variáveis que o contorno pôs no processo: são do WebKit do app, não dos programas que o
// app lança.
inline std::span<const char* const> variaveis_do_contorno() {
  static const char* const variaveis[] = {variavel_do_dmabuf};
  return dmabuf_definido_aqui() ? std::span(variaveis) : std::span<const char* const>();
}

}  // namespace plataforma::gtk
