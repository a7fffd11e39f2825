#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace servidor {

namespace siphash_interno {

// Os quatro registradores do estado; a rodada é a SipRound publicada.
struct Estado {
  std::uint64_t v0;
  std::uint64_t v1;
  std::uint64_t v2;
  std::uint64_t v3;

  constexpr void rodada() {
    v0 += v1;
    v2 += v3;
    v1 = std::rotl(v1, 13);
    v3 = std::rotl(v3, 16);
    v1 ^= v0;
    v3 ^= v2;
    v0 = std::rotl(v0, 32);
    v2 += v1;
    v0 += v3;
    v1 = std::rotl(v1, 17);
    v3 = std::rotl(v3, 21);
    v1 ^= v2;
    v3 ^= v0;
    v2 = std::rotl(v2, 32);
  }

  template <int C>
  constexpr void comprimir(std::uint64_t bloco) {
    v3 ^= bloco;
    for (int i = 0; i < C; ++i) rodada();
    v0 ^= bloco;
  }
};

// Montado byte a byte: não depende do alinhamento nem da ordem de bytes da máquina.
template <typename Byte>
constexpr std::uint64_t palavra_little_endian(std::span<const Byte> bytes) {
  std::uint64_t palavra = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Conversão para uint8_t antes de alargar: "char" com sinal não pode estender o sinal.
    palavra |= std::uint64_t{static_cast<std::uint8_t>(bytes[i])} << (8 * i);
  }
  return palavra;
}

template <int C, int D, typename Byte>
constexpr std::uint64_t siphash_de_bytes(std::uint64_t k0, std::uint64_t k1,
                                         std::span<const Byte> mensagem) {
  static_assert(C >= 1 && D >= 1, "sem rodadas o resultado não mistura a chave");
  Estado estado{
      k0 ^ 0x736f6d6570736575,
      k1 ^ 0x646f72616e646f6d,
      k0 ^ 0x6c7967656e657261,
      k1 ^ 0x7465646279746573,
  };
  const std::size_t tamanho = mensagem.size();
  const std::size_t completos = tamanho - tamanho % 8;
  for (std::size_t i = 0; i < completos; i += 8) {
    estado.comprimir<C>(palavra_little_endian(mensagem.subspan(i, 8)));
  }
  // O tamanho (mód. 256) no byte alto distingue mensagens que só diferem por zeros no fim.
  const std::uint64_t ultimo = palavra_little_endian(mensagem.subspan(completos)) |
                               (static_cast<std::uint64_t>(tamanho & 0xff) << 56);
  estado.comprimir<C>(ultimo);
  estado.v2 ^= 0xff;
  for (int i = 0; i < D; ++i) estado.rodada();
  return estado.v0 ^ estado.v1 ^ estado.v2 ^ estado.v3;
}

}  // namespace siphash_interno

// SipHash-c-d com chave (k0, k1): na forma de bytes da referência, a chave de 16 bytes é k0 em
// little-endian seguido de k1 em little-endian.
template <int C, int D>
constexpr std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1,
                                std::span<const std::uint8_t> mensagem) {
  return siphash_interno::siphash_de_bytes<C, D>(k0, k1, mensagem);
}

// Os bytes do texto, sem terminador.
template <int C, int D>
constexpr std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view texto) {
  return siphash_interno::siphash_de_bytes<C, D>(k0, k1,
                                                 std::span<const char>(texto.data(), texto.size()));
}

constexpr std::uint64_t siphash_2_4(std::uint64_t k0, std::uint64_t k1,
                                    std::span<const std::uint8_t> m) {
  return siphash<2, 4>(k0, k1, m);
}

constexpr std::uint64_t siphash_2_4(std::uint64_t k0, std::uint64_t k1, std::string_view texto) {
  return siphash<2, 4>(k0, k1, texto);
}

constexpr std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1,
                                    std::span<const std::uint8_t> m) {
  return siphash<1, 3>(k0, k1, m);
}

constexpr std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::string_view texto) {
  return siphash<1, 3>(k0, k1, texto);
}

}  // namespace servidor
