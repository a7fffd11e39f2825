// A janela principal como o usuário a deixou: o arquivo de estado lido (tudo ou o padrão) e
// escrito de volta.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "shell/estado_da_janela.hpp"

namespace {

using plataforma::EstadoDeJanela;

// Campos comparáveis e legíveis na falha.
auto campos(const EstadoDeJanela& estado) {
  return std::tuple(estado.pagina.largura, estado.pagina.altura, estado.maximizada, estado.zoom);
}

const EstadoDeJanela padrao{{1280, 820}, false, 1.0};

// Um arquivo válido com uma linha trocada.
std::string com(std::string_view chave, std::string_view valor) {
  std::string texto;
  for (auto [nome, valido] :
       {std::pair{"largura", "1400"}, {"altura", "900"}, {"maximizada", "true"}, {"zoom", "1.1"}}) {
    texto += std::string(nome) + "=" + std::string(nome == chave ? valor : valido) + "\n";
  }
  return texto;
}

TEST(EstadoDaJanela, ArquivoInteiroESensatoOuOPadrao) {
  struct Caso {
    const char* nome;
    std::optional<std::string> texto;
    EstadoDeJanela esperado;
  };
  const EstadoDeJanela lembrado{{1400, 900}, true, 1.1};
  const Caso casos[] = {
      {"ausente", std::nullopt, padrao},
      {"válido", com("", ""), lembrado},
      {"qualquer ordem, comentário, espaços, CRLF e chave nova",
       "# janela\nzoom = 1.1\r\nfutura=sim\n\nmaximizada=true\naltura=900\nlargura=1400\n",
       lembrado},
      {"página menor que o mínimo (o GTK a aumenta)",
       com("largura", "100"),
       {{100, 900}, true, 1.1}},
      {"zoom no menor nível", com("zoom", "0.3"), {{1400, 900}, true, 0.3}},
      {"zoom no maior nível", com("zoom", "3"), {{1400, 900}, true, 3.0}},
      {"vazio", "", padrao},
      {"lixo", std::string{'\x7f', 'E', 'L', 'F', '\0', '\xff', '=', '\n'}, padrao},
      {"cortado no meio de uma linha", com("", "").substr(0, 40), padrao},
      // "zoom=1.1" cortado ainda é um número válido: só a falta da quebra de linha denuncia.
      {"cortado no meio do último número", "largura=1400\naltura=900\nmaximizada=true\nzoom=1",
       padrao},
      {"cortado no fim de uma linha", "largura=1400\naltura=900\n", padrao},
      {"linha sem =", "largura=1400\naltura=900\nmaximizada\nzoom=1.1\n", padrao},
      {"chave repetida", com("", "") + "largura=1000\n", padrao},
      {"largura negativa", com("largura", "-1400"), padrao},
      {"largura zero", com("largura", "0"), padrao},
      {"altura zero", com("altura", "0"), padrao},
      {"altura enorme", com("altura", "100000"), padrao},
      {"altura além de int", com("altura", "99999999999999999999"), padrao},
      {"largura com unidade", com("largura", "1400px"), padrao},
      {"largura com sinal", com("largura", "+1400"), padrao},
      {"largura fracionária", com("largura", "1400.5"), padrao},
      {"largura vazia", com("largura", ""), padrao},
      {"maximizada sem true/false", com("maximizada", "1"), padrao},
      {"zoom NaN", com("zoom", "nan"), padrao},
      {"zoom infinito", com("zoom", "inf"), padrao},
      {"zoom negativo", com("zoom", "-1.1"), padrao},
      {"zoom abaixo da escala", com("zoom", "0.29"), padrao},
      {"zoom acima da escala", com("zoom", "3.01"), padrao},
      {"zoom com vírgula", com("zoom", "1,1"), padrao},
  };
  for (const auto& caso : casos) {
    auto texto = caso.texto ? std::optional<std::string_view>(*caso.texto) : std::nullopt;
    EXPECT_EQ(campos(quorvel::estado_inicial(texto)), campos(caso.esperado)) << caso.nome;
  }
}

TEST(EstadoDaJanela, OQueSeEscreveVoltaIgual) {
  EXPECT_EQ(quorvel::texto_do_estado({{1400, 900}, true, 1.1}),
            "largura=1400\naltura=900\nmaximizada=true\nzoom=1.1\n");
  // Cada nível de zoom volta exatamente (o zoom vem do motor como double).
  for (double zoom : plataforma::niveis_de_zoom) {
    const EstadoDeJanela estado{{1366, 705}, zoom > 1.0, zoom};
    EXPECT_EQ(campos(quorvel::estado_inicial(quorvel::texto_do_estado(estado))), campos(estado));
  }
}

}  // namespace
