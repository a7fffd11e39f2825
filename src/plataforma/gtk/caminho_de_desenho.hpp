#pragma once

#include <gtk/gtk.h>

namespace plataforma::gtk {

// Antes do gtk_init: decide já quando a máquina não tem GPU que o processo possa abrir.
void preparar_caminho_de_desenho();
// Depois do gtk_init e antes da primeira janela: decide o resto pela sonda do GL.
void escolher_caminho_de_desenho();
// Os webviews desenham sem modo de composição (GL só em software aqui).
bool webkit_sem_composicao();

}  // namespace plataforma::gtk
