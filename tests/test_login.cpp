// Pedido de login e retorno do navegador, com o relógio nas mãos do teste.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "servidor/aviso.hpp"
#include "servidor/constantes.hpp"
#include "servidor/login.hpp"

namespace servidor {
namespace {

using namespace std::chrono_literals;

const std::string agente_do_shell = "Mozilla/5.0 (X11) AppleWebKit/605.1.15 QuorvelDesktop/0.1.0";
const std::string agente_de_navegador = "Mozilla/5.0 (X11) Firefox/140.0";

std::string endereco(std::size_t tamanho) {
  std::string base(prefixo_de_autorizacao());
  base += "client_id=quorvel";
  base.resize(std::max(tamanho, prefixo_de_autorizacao().size()), 'x');
  return base;
}

struct Registro {
  std::vector<std::string> logins;
  std::vector<std::string> retornos;
  Ganchos ganchos() {
    return {[this](const std::string& consulta) { retornos.push_back(consulta); },
            [this](const std::string& endereco) { logins.push_back(endereco); }};
  }
};

TEST(Login, EnderecoDeLogin) {
  const std::pair<std::string, bool> casos[] = {
      {endereco(100), true},
      {" \r\n" + endereco(100) + "\n\t", true},
      {endereco(4096), true},
      {endereco(4097), false},
      {std::string(prefixo_de_autorizacao()), true},
      {std::string(prefixo_de_autorizacao()).substr(0, prefixo_de_autorizacao().size() - 1), false},
      {"https://outro.exemplo/auth/v1/authorize?x=1", false},
      {"http://" + std::string(prefixo_de_autorizacao()).substr(8), false},
      {endereco(100) + " x", false},
      {endereco(100) + "\x7F", false},
      {endereco(100) + "\xC3\xA9", false},
  };
  for (const auto& [corpo, aceito] : casos) {
    EXPECT_EQ(endereco_de_login(corpo).has_value(), aceito) << corpo.substr(0, 120);
  }
  EXPECT_EQ(endereco_de_login(" " + endereco(60) + "\n"), endereco(60));
}

TEST(Login, VerificacoesNaOrdem) {
  const std::string local = origem_local();
  const std::optional<std::string> bom = endereco(80);
  struct Caso {
    std::optional<std::string_view> origem;
    std::optional<std::string_view> agente;
    std::optional<std::string> corpo;
    unsigned status;
  };
  const Caso casos[] = {
      {local, agente_do_shell, bom, 204},
      {std::nullopt, agente_do_shell, bom, 403},
      {"http://127.0.0.1:47563/", agente_do_shell, bom, 403},
      {"http://localhost:47563", agente_do_shell, bom, 403},
      {"https://mal.exemplo", agente_do_shell, std::nullopt, 403},  // origem antes do corpo
      {local, std::nullopt, bom, 403},
      {local, agente_de_navegador, bom, 403},
      {local, "quorveldesktop/0.1.0", bom, 403},  // marcador com outra caixa não conta
      {local, agente_do_shell, std::nullopt, 400},
      {local, agente_do_shell, std::string("\xFF"), 400},
      {local, agente_do_shell, std::string("https://mal.exemplo/"), 400},
  };
  for (const auto& caso : casos) {
    LoginAberto login;
    Registro registro;
    auto status = pedido_de_login(caso.origem, caso.agente, caso.corpo, login, registro.ganchos(),
                                  Instante{});
    EXPECT_EQ(status, caso.status) << caso.origem.value_or("-") << " " << caso.agente.value_or("-");
    EXPECT_EQ(login.aberto_em.has_value(), caso.status == 204);
    EXPECT_EQ(registro.logins.size(), caso.status == 204 ? 1u : 0u);
  }
}

TEST(RetornoDoNavegador, ConsultaDeRetorno) {
  const std::pair<std::string_view, std::optional<std::string_view>> casos[] = {
      {"/auth/callback?code=abc", "code=abc"},
      {"/auth/callback///?code=abc&state=x", "code=abc&state=x"},
      {"/auth/callback?error=access_denied&error_description=N%C3%A3o+pode",
       "error=access_denied&error_description=N%C3%A3o+pode"},
      {"/auth/callback?code=abc#fragmento", "code=abc"},
      {"/auth/callback?state=x&code", "state=x&code"},
      {"/auth/callback", std::nullopt},
      {"/auth/callback?", std::nullopt},
      {"/auth/callback?state=x", std::nullopt},
      {"/auth/callback?codes=1", std::nullopt},
      {"/auth/callback?code=a b", std::nullopt},
      {"/auth/callback?code=\"a\"", std::nullopt},
      {"/auth/callback?code=\xC3\xA9", std::nullopt},
      {"/auth/callbackx?code=1", std::nullopt},
      {"/Auth/callback?code=1", std::nullopt},
      {"/?code=1", std::nullopt},
  };
  for (auto [alvo, esperado] : casos) EXPECT_EQ(consulta_de_retorno(alvo), esperado) << alvo;
  std::string longa = "/auth/callback?code=" + std::string(4091, 'a');
  EXPECT_TRUE(consulta_de_retorno(longa));
  EXPECT_FALSE(consulta_de_retorno(longa + "a"));
}

std::string titulo_de(const std::optional<http::Resposta>& resposta) {
  if (!resposta) return "recusado";
  const auto& pagina = std::get<std::string>(resposta->corpo);
  auto inicio = pagina.find("margin:0 0 12px\">") + 17;
  return pagina.substr(inicio, pagina.find("</h1>") - inicio);
}

TEST(RetornoDoNavegador, VidaDe600SegundosInclusive) {
  const Instante t0 = Instante{} + 1h;
  struct Caso {
    std::chrono::nanoseconds depois;
    std::string titulo;
  };
  for (const auto& caso : {Caso{0s, "Login recebido"}, Caso{600s, "Login recebido"},
                           Caso{600s + 1ns, "Este link de login venceu"}}) {
    LoginAberto login;
    login.aberto_em = t0;
    Registro registro;
    auto resposta = retorno_do_navegador("/auth/callback?code=x", std::nullopt, true, login,
                                         registro.ganchos(), t0 + caso.depois);
    EXPECT_EQ(titulo_de(resposta), caso.titulo);
    EXPECT_FALSE(login.aberto_em);  // consumido de qualquer forma
    EXPECT_EQ(registro.retornos.size(), caso.titulo == "Login recebido" ? 1u : 0u);
  }
}

TEST(RetornoDoNavegador, UmLoginServeUmRetorno) {
  LoginAberto login;
  Registro registro;
  auto ganchos = registro.ganchos();
  const Instante t0 = Instante{} + 1h;
  const std::string local = origem_local();
  // Dois pedidos: os 600 s contam do segundo.
  pedido_de_login(local, agente_do_shell, endereco(80), login, ganchos, t0);
  pedido_de_login(local, agente_do_shell, endereco(80), login, ganchos, t0 + 100s);
  // HEAD não consome; o webview do shell e consultas sem code/error são recusados.
  EXPECT_EQ(titulo_de(retorno_do_navegador("/auth/callback?code=x", agente_de_navegador, false,
                                           login, ganchos, t0 + 650s)),
            "Este link de login venceu");
  EXPECT_EQ(titulo_de(retorno_do_navegador("/auth/callback?code=x", agente_do_shell, true, login,
                                           ganchos, t0 + 650s)),
            "recusado");
  EXPECT_EQ(titulo_de(retorno_do_navegador("/auth/callback?state=1", std::nullopt, true, login,
                                           ganchos, t0 + 650s)),
            "recusado");
  EXPECT_TRUE(login.aberto_em);
  EXPECT_EQ(titulo_de(retorno_do_navegador("/auth/callback/?code=x#f", agente_de_navegador, true,
                                           login, ganchos, t0 + 650s)),
            "Login recebido");
  EXPECT_EQ(registro.retornos, std::vector<std::string>{"code=x"});
  EXPECT_EQ(titulo_de(retorno_do_navegador("/auth/callback?code=x", std::nullopt, true, login,
                                           ganchos, t0 + 651s)),
            "Este link de login venceu");
  EXPECT_EQ(registro.retornos.size(), 1u);
}

TEST(RetornoDoNavegador, RetornosSimultaneosDaoUmSoLoginRecebido) {
  for (int rodada = 0; rodada < 200; ++rodada) {
    LoginAberto login;
    login.aberto_em = Instante{};
    std::atomic<int> ganchos_chamados = 0;
    std::atomic<int> recebidos = 0;
    Ganchos ganchos{[&](const std::string&) { ++ganchos_chamados; }, {}};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        auto resposta = retorno_do_navegador("/auth/callback?code=x", std::nullopt, true, login,
                                             ganchos, Instante{} + 1s);
        if (titulo_de(resposta) == "Login recebido") ++recebidos;
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(recebidos, 1) << rodada;
    ASSERT_EQ(ganchos_chamados, 1) << rodada;
  }
}

TEST(PaginaDeAviso, FormaFixa) {
  for (auto [titulo, mensagem] : {std::pair{"Login recebido", "Volte ao app."}, std::pair{"", ""},
                                  std::pair{"Título", "Mensagem com acento"}}) {
    auto pagina = pagina_de_aviso(titulo, mensagem);
    EXPECT_TRUE(pagina.starts_with("<!doctype html><html lang=\"pt-BR\">"));
    EXPECT_TRUE(pagina.ends_with("</p></main></body></html>"));
    EXPECT_EQ(pagina.size(), 511 + std::strlen(titulo) + std::strlen(mensagem));
    EXPECT_NE(pagina.find("<title>Quorvel</title>"), std::string::npos);
    EXPECT_NE(pagina.find(std::string("12px\">") + titulo + "</h1>"), std::string::npos);
    EXPECT_EQ(pagina.find('\n'), std::string::npos);
  }
  auto resposta = resposta_de_aviso("a", "b");
  std::vector<std::string_view> nomes;
  for (const auto& campo : resposta.campos) nomes.push_back(campo.nome);
  EXPECT_EQ(nomes,
            (std::vector<std::string_view>{"Content-Type", "Cache-Control", "Referrer-Policy",
                                           "Content-Security-Policy", "X-Content-Type-Options"}));
}

}  // namespace
}  // namespace servidor
