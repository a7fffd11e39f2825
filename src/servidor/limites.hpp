#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Todos os limites da camada HTTP num só lugar: qualquer cliente na porta encontra
// memória e tempo limitados, e os trabalhadores nunca esperam pela rede.
namespace servidor::limites {

using namespace std::chrono_literals;

// Trabalhadores: no máximo este número de pedidos atendidos (dentro de servidor::atender) ao
// mesmo tempo, somando todos os laços de eventos, e um pedido a mais espera a primeira vaga que se
// soltar. Também o número de laços no máximo (um por núcleo) e de threads em cada laço.
inline constexpr std::size_t trabalhadores = 4;
// Quanto um trabalhador pode ficar dentro de um tratador antes de outro assumir a E/S que ele
// deixou parada. Quem lê os pedidos atende os que leu, sem passá-los a outra thread; só um
// tratador que demora chama outro trabalhador.
inline constexpr auto espera_para_resgate = 1ms;
// De quanto em quanto tempo o resgate olha os trabalhadores enquanto há pedidos: cada olhar
// acorda uma thread, e isso custa a quem divide o núcleo com ela (o próprio cliente, no
// loopback). Um tratador visto dentro é olhado de novo quando completa a espera; um que entra
// entre dois olhares é resgatado entre 1 e 4 ms depois de entrar.
inline constexpr auto intervalo_do_resgate = 4ms;

// De quanto em quanto tempo uma conexão mantida confere o núcleo de onde vem o tráfego dela (ela
// passa para o laço desse núcleo quando o seu atende também um cliente do núcleo dele).
inline constexpr auto conferencia_do_laco = 50ms;

// Logins aceitos à espera do navegador padrão: os quatro em andamento e os que esperam a vez.
// Acima disso, 503 na hora.
inline constexpr std::size_t logins_na_fila = 8;

// Linha de pedido + cabeçalhos; acima disso, 431.
inline constexpr std::uint32_t bytes_de_cabecalho = 16 * 1024;
// Número de campos de cabeçalho; acima disso, 431.
inline constexpr std::size_t campos_de_cabecalho = 100;
// Teto do buffer de leitura de uma conexão: a cabeça inteira, e depois cada linha de tamanho de
// chunk (com extensões) e os trailers, precisam caber nele. Acima disso, 431 na cabeça e 400 no
// corpo; a memória de uma conexão nunca cresce além disso.
inline constexpr std::size_t bytes_de_buffer = 32 * 1024;
static_assert(bytes_de_buffer > bytes_de_cabecalho);
// Teto do corpo que um tratador pode ler (o do pedido de login é um endereço).
inline constexpr std::uint64_t bytes_de_corpo = 64 * 1024;

// Prazo para chegar a cabeça inteira de um pedido, contando a espera ociosa do keep-alive.
inline constexpr auto prazo_de_cabecalho = 15s;
// Prazo para chegar o corpo que um tratador pediu para ler.
inline constexpr auto prazo_de_corpo = 15s;
// Prazo sem nenhum progresso na escrita de uma resposta (leitor lento ou parado).
inline constexpr auto prazo_de_escrita = 30s;

// Depois da última resposta de uma conexão que vai fechar, o que o cliente ainda mandar é lido e
// descartado, para o fechamento não virar RST e apagar a resposta do lado dele; mas só por este
// prazo, contado do fim da resposta, e só até este teto de bytes: quem manda sem parar não
// segura a conexão.
inline constexpr auto prazo_de_fechamento = 2s;
inline constexpr std::uint64_t bytes_de_fechamento = 1024 * 1024;

// Conexões abertas ao mesmo tempo. No teto, cede a vaga à nova a mais velha das que nunca
// mandaram pedido; sem nenhuma assim, a que está parada (sem ler nem escrever nada) há mais
// tempo, desde que há mais que o limiar; sem nenhuma, a nova é fechada logo ao ser aceita.
inline constexpr std::size_t conexoes = 512;
inline constexpr auto parada_para_ceder_a_vaga = 2s;
// Pausa antes de aceitar de novo quando o sistema recusa (falta de descritores, por exemplo).
inline constexpr auto pausa_de_aceite = 100ms;

// A partir deste tamanho, HTTP/1.1 recebe o corpo em chunked em vez de Content-Length.
inline constexpr std::uint64_t limiar_de_chunked = 32768;
// O máximo que uma resposta escreve de uma vez antes de dar a vez às outras conexões do laço: com
// o cliente lendo junto, um sendfile sem teto seguia por milissegundos. Pedidos pequenos no laço
// de dois downloads esperam (p50) ~800 µs com 512 KiB, ~250 µs com 128 KiB e ~150 µs com o reator
// rodando antes do próximo envio; com 64 KiB, ~100 µs, mas o download rende menos.
inline constexpr std::uint64_t bytes_por_envio = 128 * 1024;

}  // namespace servidor::limites
