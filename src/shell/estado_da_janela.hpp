#pragma once

// A janela principal como o usuário a deixou: tamanho da página, maximizada e zoom voltam no
// próximo início, de um arquivo de estado escrito quando ela fecha.

#include <optional>
#include <string>
#include <string_view>

#include "plataforma/plataforma.hpp"

namespace quorvel {

inline constexpr std::string_view arquivo_do_estado_da_janela = "janela.estado";

// A página da janela principal quando não há nada lembrado.
inline constexpr plataforma::Tamanho pagina_padrao{1280, 820};

// O estado com que a janela nasce: o do texto do arquivo, se ele está inteiro e faz sentido;
// senão, o padrão. Uma página maior que a tela a plataforma reduz à área de trabalho.
plataforma::EstadoDeJanela estado_inicial(std::optional<std::string_view> texto);

// O texto do arquivo: linhas chave=valor.
std::string texto_do_estado(const plataforma::EstadoDeJanela& estado);

// A janela principal nasce como ficou da última vez e guarda como está quando fecha. Uma falha
// ao guardar (disco cheio, diretório sem escrita) só faz o próximo início voltar ao padrão.
inline void lembrar_a_janela(plataforma::App& app, plataforma::ConfiguracaoDeJanela& principal) {
  auto estado = estado_inicial(app.ler_estado(arquivo_do_estado_da_janela));
  principal.tamanho = estado.pagina;
  principal.maximizada = estado.maximizada;
  principal.zoom = estado.zoom;
  principal.ao_fechar = [](plataforma::App& app, const plataforma::EstadoDeJanela& fechada) {
    (void)app.guardar_estado(arquivo_do_estado_da_janela, texto_do_estado(fechada));
  };
}

}  // namespace quorvel
