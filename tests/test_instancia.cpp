#include <gtest/gtest.h>

#include <set>

#include "servidor/instancia.hpp"
#include "servidor/siphash.hpp"

namespace servidor {
namespace {

TEST(Instancia, DeHexEHexIdaEVolta) {
  auto chave = Instancia::de_hex("0123456789abcdef00112233445566ff");
  ASSERT_TRUE(chave);
  EXPECT_EQ(chave->k0, 0x0123456789abcdefull);
  EXPECT_EQ(chave->k1, 0x00112233445566ffull);
  EXPECT_EQ(chave->hex(), "0123456789abcdef00112233445566ff");
  EXPECT_EQ(Instancia{}.hex(), std::string(32, '0'));
  // Bytes em little-endian: o byte 0 é o menos significativo de k0.
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Instancia::de_bytes(bytes), (Instancia{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull}));
}

TEST(Instancia, RespostaEhSipHash24DoPrefixoMaisDesafio) {
  Instancia chave{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  auto resposta = chave.resposta("00ff");
  EXPECT_EQ(resposta.size(), 16u);
  EXPECT_EQ(resposta.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::uint64_t valor = std::stoull(resposta, nullptr, 16);
  EXPECT_EQ(valor, siphash_2_4(chave.k0, chave.k1, std::string_view("quorvel-instancia:00ff")));
  // Sem normalizar caixa; outra chave, outra resposta; mesma entrada, mesma resposta.
  EXPECT_NE(chave.resposta("00FF"), resposta);
  EXPECT_NE((Instancia{1, 2}).resposta("00ff"), resposta);
  EXPECT_EQ(chave.resposta("00ff"), resposta);
}

TEST(Instancia, DesafioDaConsulta) {
  const std::string d16(16, 'a'), d128(128, 'F');
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {"/__quorvel/instancia?desafio=" + d16, d16},
      {"/__quorvel/instancia?desafio=" + d128, d128},
      {"/__quorvel/instancia?x=1&desafio=" + d16 + "&y", d16},
      {"/__quorvel/instancia?desafio=" + d16 + "#frag", std::nullopt},  // "#" não corta
      {"/__quorvel/instancia?desafio=" + std::string(15, 'a'), std::nullopt},
      {"/__quorvel/instancia?desafio=" + std::string(129, 'a'), std::nullopt},
      {"/__quorvel/instancia?desafio=zz" + d16, std::nullopt},
      {"/__quorvel/instancia?desafio=%41" + d16, std::nullopt},
      {"/__quorvel/instancia?desafio=+" + d16, std::nullopt},
      {"/__quorvel/instancia?desafio=x&desafio=" + d16, std::nullopt},  // só o primeiro vale
      {"/__quorvel/instancia?desafi=" + d16, std::nullopt},
      {"/__quorvel/instancia", std::nullopt},
  };
  for (const auto& [alvo, esperado] : casos) {
    auto desafio = desafio_da_consulta(alvo);
    EXPECT_EQ(desafio ? std::optional<std::string>(*desafio) : std::nullopt, esperado) << alvo;
  }
  auto resposta = responder_desafio("/__quorvel/instancia?desafio=" + d16, Instancia{1, 2});
  EXPECT_EQ(resposta.status, 200u);
  ASSERT_EQ(resposta.campos.size(), 2u);
  EXPECT_EQ(resposta.campos[0].nome, "Content-Type");
  EXPECT_EQ(resposta.campos[0].valor, "text/plain; charset=utf-8");
  EXPECT_EQ(resposta.campos[1].nome, "Cache-Control");
  EXPECT_EQ(resposta.campos[1].valor, "no-store");
  EXPECT_EQ(std::get<std::string>(resposta.corpo), (Instancia{1, 2}).resposta(d16));
  EXPECT_EQ(responder_desafio("/__quorvel/instancia", {}).status, 400u);
}

TEST(BytesAleatorios, NaoSeRepetem) {
  std::set<std::array<std::uint8_t, 16>> vistos;
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(vistos.insert(bytes_aleatorios<16>()).second);
    auto reserva = detalhe::bytes_pelo_hash();
    EXPECT_TRUE(vistos.insert(reserva).second);
    // As duas metades vêm de hashers com chaves diferentes.
    EXPECT_FALSE(std::equal(reserva.begin(), reserva.begin() + 8, reserva.begin() + 8));
  }
}

}  // namespace
}  // namespace servidor
