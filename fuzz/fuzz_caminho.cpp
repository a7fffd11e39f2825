// Decodificação e normalização do caminho do pedido: nenhum segmento aceito pode sair da raiz
// do export nem quebrar a junção com o disco.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servidor/caminho.hpp"
#include "servidor/texto.hpp"

namespace {

// Vazio, ".", ".." ou separador dentro do segmento mudariam o arquivo aberto em disco.
bool segmento_perigoso(std::string_view segmento) {
  return segmento.empty() || segmento == "." || segmento == ".." ||
         segmento.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  const auto segmentos = servidor::caminho_relativo(entrada);
  if (segmentos) {
    for (const auto& segmento : *segmentos) {
      if (segmento_perigoso(segmento) || !servidor::utf8_valido(segmento)) __builtin_trap();
    }
  }
  // A normalização só acrescenta a recusa de ".."; as demais vêm da decodificação, iguais.
  const auto decodificado = servidor::decodificar_caminho(entrada);
  if (!decodificado) {
    if (segmentos || segmentos.error() != decodificado.error()) __builtin_trap();
  } else if (!segmentos && segmentos.error() != servidor::CaminhoRecusado::Subida) {
    __builtin_trap();
  }
  return 0;
}
