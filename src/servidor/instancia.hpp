#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "servidor/http.hpp"

namespace servidor {

// Chave da instalação: valor imutável de 16 bytes, copiado para cada dono; é a chave do
// SipHash com que o servidor prova que é desta instalação.
struct Instancia {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;

  // 32 dígitos hexadecimais (qualquer caixa), com espaços Unicode em volta tolerados.
  static std::optional<Instancia> de_hex(std::string_view texto);
  // k0 dos bytes 0..7 e k1 dos bytes 8..15, em little-endian.
  static Instancia de_bytes(const std::array<std::uint8_t, 16>& bytes);
  // Como vai para o arquivo: 32 dígitos minúsculos, k0 e depois k1.
  std::string hex() const;
  // Resposta a um desafio: SipHash-2-4 de "quorvel-instancia:" + desafio, 16 dígitos.
  std::string resposta(std::string_view desafio) const;

  bool operator==(const Instancia&) const = default;
};

// N bytes aleatórios; nunca falha (sem /dev/urandom, um hash com chave do sistema e relógio).
template <std::size_t N>
std::array<std::uint8_t, N> bytes_aleatorios();

namespace detalhe {
// O plano B de bytes_aleatorios, exposto para teste.
std::array<std::uint8_t, 16> bytes_pelo_hash();
}  // namespace detalhe

// O desafio de um alvo "/__quorvel/instancia?...": o primeiro "desafio=" da consulta, se for
// de 16 a 128 dígitos hexadecimais.
std::optional<std::string_view> desafio_da_consulta(std::string_view alvo);

// Resposta do servidor a um GET de "/__quorvel/instancia": 200 com a resposta ou 400.
http::Resposta responder_desafio(std::string_view alvo, const Instancia& chave);

// Quem escuta em 127.0.0.1:47563 é desta instalação? Conexão, cada escrita e cada leitura
// esperam no máximo `limite`. Qualquer falha é "não".
bool porta_e_desta_instalacao(const Instancia& chave, std::chrono::milliseconds limite);

}  // namespace servidor
