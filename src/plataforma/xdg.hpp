#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plataforma {

// Diretório de dados do app no Linux: $XDG_DATA_HOME (ou ~/.local/share quando vazia ou
// ausente) + identificador. Vazio quando não há como achar a pasta pessoal.
std::optional<std::filesystem::path> diretorio_de_dados(std::string_view identificador);

// Diretório de estado do app (o que ele lembra de um início para o outro): $XDG_STATE_HOME (ou
// ~/.local/state) + identificador.
std::optional<std::filesystem::path> diretorio_de_estado(std::string_view identificador);

// Diretório da sessão do app: $XDG_RUNTIME_DIR (absoluto) + identificador. Só do usuário, some
// quando a sessão acaba. Vazio sem XDG_RUNTIME_DIR.
std::optional<std::filesystem::path> diretorio_da_sessao(std::string_view identificador);

// Variáveis de diretório do XDG com valor inválido (relativo, ou um caminho que existe e não é
// diretório) valem como ausentes, como as regras do XDG mandam: o app as tira do próprio
// ambiente antes do GTK, e a GLib, o WebKit e o sandbox dele usam o padrão em vez de tropeçar
// nelas (o sandbox aborta o processo da página quando um caminho dele não é diretório).
void ignorar_diretorios_xdg_invalidos();

// Onde o motor web guarda dados (armazenamento local, IndexedDB, bancos de serviço) e cache.
struct DiretoriosDoMotor {
  std::filesystem::path dados;
  std::filesystem::path cache;
};

// Os diretórios do motor web sob o identificador (dados ao lado da chave, cache no cache do
// usuário), cada um verificado; o que não servir vai para o diretório da sessão, que some com
// ela. Erro, com o porquê, quando nem a sessão serve. `dados_antigos`: onde o motor guardava os
// dados antes; na primeira vez, o diretório de dados (só o do usuário) nasce com uma cópia
// deles, e os antigos ficam como estão (outra instância pode estar usando).
std::expected<DiretoriosDoMotor, std::string> diretorios_do_motor(
    std::string_view identificador, const std::optional<std::filesystem::path>& dados_antigos);

}  // namespace plataforma
