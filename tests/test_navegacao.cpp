// Origem local e esquemas que podem sair do shell.

#include <gtest/gtest.h>

#include "shell/navegacao.hpp"

namespace {

// Um endereço e o que se espera dele.
struct Caso {
  const char* endereco;
  bool esperado;
};

TEST(Navegacao, MesmaOrigem) {
  const Caso casos[] = {
      {"http://127.0.0.1:47563/", true},
      {"http://127.0.0.1:47563/relatorios/mensal?mes=6#topo", true},
      {"http://usuario:senha@127.0.0.1:47563/x", true},
      {"HTTP://127.0.0.1:47563/", true},  // o esquema não tem caixa
      {"http://localhost:47563/", false},
      {"http://[::1]:47563/", false},
      {"http://127.0.0.1:47564/", false},
      {"http://127.0.0.1/", false},  // porta padrão: não é a nossa
      {"https://127.0.0.1:47563/", false},
      {"ws://127.0.0.1:47563/", false},
      {"about:blank", false},
      {"http://127.0.0.2:47563/", false},
      {"", false},
      {"não é endereço", false},
      // A forma canônica do WHATWG, que o motor entrega, com o que a RFC 3986 recusa.
      {"http://127.0.0.1:47563/relatorio?filtro[ano]=2024", true},
      {"http://127.0.0.1:47563/a[1]/b|c^d?q={%22x%22:1}#sec[2]`", true},
      {"http://127.0.0.1:47563/busca?desconto=10%&p=%zz", true},
      {"http://127.0.0.1:47563/x\\y", true},
      {"http://[::1]:47563/?a[b]=c", false},  // o host IPv6 continua sendo analisado
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(quorvel::mesma_origem(caso.endereco), caso.esperado) << caso.endereco;
  }
}

TEST(Navegacao, SoHttpHttpsEMailtoSaem) {
  const Caso casos[] = {
      {"https://quorvel.app/", true},
      {"http://exemplo.com/a?b#c", true},
      {"mailto:suporte@quorvel.app", true},
      {"MAILTO:suporte@quorvel.app", true},
      {"tel:+5511999999999", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"data:text/html,oi", false},
      {"javascript:alert(1)", false},
      {"blob:http://127.0.0.1:47563/5f0c", false},
      {"httpx://exemplo.com/", false},
      {"", false},
      {"https://exemplo.com/busca?filter[status]=open&q={a|b}^2#x[1]", true},
      {"https://exemplo.com/100%/x", true},
      {"mailto:suporte@quorvel.app?subject=[Quorvel]%20{ajuda}|urgente", true},
      {"mailto:Suporte Quorvel <suporte@quorvel.app>", true},
      {"tel:[123]", false},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(quorvel::pode_sair(caso.endereco), caso.esperado) << caso.endereco;
  }
}

// O quadro principal de uma janela do shell só mostra o app (a decisão vale para cada passo de
// um redirecionamento: quem chama pergunta de novo a cada endereço).
TEST(Navegacao, SoOAppFicaNoQuadroPrincipal) {
  const Caso casos[] = {
      {"http://127.0.0.1:47563/", true},
      {"http://127.0.0.1:47563/auth/callback?code=abc", true},  // o retorno do login entra
      {"http://127.0.0.1:47563/relatorio?filtro[ano]=2024", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"blob:http://127.0.0.1:47563/5f0c2a", true},
      {"blob:https://exemplo.com/5f0c2a", false},
      {"https://exemplo.com/", false},
      {"http://127.0.0.1:47564/", false},
      {"http://localhost:47563/", false},
      {"data:text/html,<h1>oi</h1>", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(quorvel::fica_no_app(caso.endereco), caso.esperado) << caso.endereco;
  }
}

}  // namespace
