#pragma once

#include <gtk/gtk.h>

namespace plataforma::gtk {

// Depois do gtk_init e antes da primeira janela: decide o caminho de desenho pela máquina.
void escolher_caminho_de_desenho();
// Os webviews desenham sem modo de composição (GL só em software aqui).
bool webkit_sem_composicao();
// GSK_RENDERER foi posto por nós (e não vai para os programas que o app lança).
bool renderizador_definido_aqui();

}  // namespace plataforma::gtk
