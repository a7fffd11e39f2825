#pragma once

// O servidor atende centenas de conexões, e cada resposta de arquivo abre um descritor: o limite
// suave padrão (1024 no Debian) não basta. Na partida, o suave sobe até o rígido, como os
// servidores fazem. Os programas que o app lança voltam ao limite com que ele começou: há quem
// ainda use select(), que não passa de 1024.

namespace plataforma {

// Uma vez, na partida, antes de qualquer thread ou programa lançado.
void subir_limite_de_descritores();

// No filho, entre o fork e o exec: só chamadas seguras ali.
void restaurar_limite_de_descritores_no_filho();

}  // namespace plataforma
