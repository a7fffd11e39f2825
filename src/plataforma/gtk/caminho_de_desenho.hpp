#pragma once

#include <gtk/gtk.h>

namespace plataforma::gtk {

// Depois do gtk_init e antes da primeira janela: decide o caminho de desenho pela máquina.
void escolher_caminho_de_desenho();
// Os webviews desenham sem modo de composição (GL só em software aqui).
bool webkit_sem_composicao();

}  // namespace plataforma::gtk
