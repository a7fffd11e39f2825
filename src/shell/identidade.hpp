#pragma once

#include <string_view>

// Identidade do app, fixada no build.
namespace quorvel {

// Nomeia o diretório de dados (onde fica a chave da instalação) e o pacote.
inline constexpr std::string_view identificador = "app.quorvel.desktop";
inline constexpr std::string_view nome_do_produto = "Quorvel";
// Versão do app (Sobre), diferente da versão do marcador no user agent.
inline constexpr std::string_view versao = "1.0.9";

// Identidade de navegador do webview; o servidor reconhece o próprio shell pelo marcador.
inline constexpr std::string_view identidade_de_navegador =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.0 Safari/605.1.15";
inline constexpr std::string_view versao_do_marcador = "0.1.0";

}  // namespace quorvel
