// A camada de plataforma de verdade (GTK + WebKit) sob Xvfb: ativo embutido, janela criada de
// um pedido de janela nova (ligada a quem pediu), título do documento, busca por rótulo,
// trabalho postado de outra thread, fim do app quando a última janela fecha, arquivos de estado
// e o estado da janela ao fechar.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "plataforma/plataforma.hpp"

namespace {

// A página abre uma janela com window.open, escreve nela pelo objeto devolvido e conta o
// resultado no próprio título: só dá certo se o webview novo estiver ligado ao que pediu.
constexpr std::string_view pagina = R"(<!doctype html><title>inicio</title><script>
const filha = window.open('about:blank');
if (filha) { filha.document.write('<title>filha escrita</title>'); filha.document.close(); }
document.title = filha ? 'aberta' : 'recusada';
</script>)";

plataforma::ConfiguracaoDeJanela janela(std::string rotulo) {
  plataforma::ConfiguracaoDeJanela configuracao;
  configuracao.rotulo = std::move(rotulo);
  configuracao.titulo = "Quorvel";
  configuracao.tamanho = {480, 320};
  configuracao.agente = "Teste QuorvelDesktop/0.1.0";
  return configuracao;
}

void fechar_tudo(const plataforma::App& app) {
  for (auto rotulo : {"filha", "extra", "main"}) {
    if (auto aberta = app.janela(rotulo)) aberta->fechar();
  }
}

// Um app de teste cuja única página embutida é /index.html.
plataforma::ConfiguracaoDoApp app_com_pagina(std::string_view html) {
  return {
      .identificador = "app.quorvel.teste",
      .nome = "Quorvel",
      .versao = "1.0.9",
      .ativos = {{"/index.html",
                  "text/html; charset=utf-8",
                  {reinterpret_cast<const unsigned char*>(html.data()), html.size()}}},
  };
}

// Rede de segurança: o teste nunca trava, mesmo se a página não fizer o que deve.
void fechar_tudo_depois(const plataforma::App& app, std::chrono::seconds prazo) {
  std::thread([app, prazo] {
    std::this_thread::sleep_for(prazo);
    app.no_laco_principal(fechar_tudo);
  }).detach();
}

TEST(Plataforma, JanelaDePedidoLigadaAQuemPediuETituloDoDocumento) {
  auto configuracao = app_com_pagina(pagina);
  std::string titulo_principal, titulo_filha;
  bool achada_de_outra_thread = false;
  bool rotulo_repetido_recusado = false;

  auto inicio = [&](plataforma::App& app) -> std::expected<void, plataforma::Erro> {
    // Cópia do acesso: o `app` recebido só vale durante o início.
    auto terminar_se_pronto = [app, &titulo_principal, &titulo_filha] {
      if (titulo_principal == "aberta" && titulo_filha == "filha escrita") fechar_tudo(app);
    };
    auto principal = janela("main");
    principal.inicial = plataforma::PaginaEmbutida{"index.html"};
    principal.ao_mudar_titulo = [&, terminar_se_pronto](plataforma::Janela&, const std::string& t) {
      titulo_principal = t;
      terminar_se_pronto();
    };
    principal.ao_abrir_janela = [&, terminar_se_pronto](plataforma::App& app,
                                                        plataforma::PedidoDeJanela& pedido) {
      auto filha = janela("filha");
      filha.ao_mudar_titulo = [&, terminar_se_pronto](plataforma::Janela&, const std::string& t) {
        titulo_filha = t;
        terminar_se_pronto();
      };
      return app.criar_janela_do_pedido(std::move(filha), pedido)
                 ? plataforma::DecisaoDeJanela::CriarComJanela
                 : plataforma::DecisaoDeJanela::Negar;
    };
    auto criada = app.criar_janela(std::move(principal));
    if (!criada) return std::unexpected(criada.error());
    criada->permitir_janelas_por_script();
    rotulo_repetido_recusado = !app.criar_janela(janela("main"));

    std::thread([app, &achada_de_outra_thread] {
      app.no_laco_principal([&achada_de_outra_thread](plataforma::App& app) {
        achada_de_outra_thread = app.janela("main").has_value() && !app.janela("outra");
      });
    }).join();
    fechar_tudo_depois(app, std::chrono::seconds(30));
    return {};
  };

  EXPECT_EQ(plataforma::executar(configuracao, inicio), 0);
  EXPECT_EQ(titulo_principal, "aberta");
  EXPECT_EQ(titulo_filha, "filha escrita");
  EXPECT_TRUE(achada_de_outra_thread);
  EXPECT_TRUE(rotulo_repetido_recusado);
}

}  // namespace

namespace {

// Processos de página (WebKitWebProcess) descendentes deste processo.
int processos_de_pagina() {
  auto pai_de = [](int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string linha;
    std::getline(stat, linha);
    auto fim_do_nome = linha.rfind(')');
    if (fim_do_nome == std::string::npos) return std::pair{std::string{}, 0};
    auto nome = linha.substr(linha.find('(') + 1, fim_do_nome - linha.find('(') - 1);
    std::istringstream resto(linha.substr(fim_do_nome + 2));
    std::string estado;
    int pai = 0;
    resto >> estado >> pai;
    return std::pair{nome, pai};
  };
  int total = 0;
  for (const auto& entrada : std::filesystem::directory_iterator("/proc")) {
    auto nome_da_entrada = entrada.path().filename().string();
    if (nome_da_entrada.find_first_not_of("0123456789") != std::string::npos) continue;
    auto [nome, pai] = pai_de(std::stoi(nome_da_entrada));
    if (!nome.starts_with("WebKitWebProces")) continue;
    while (pai > 1 && pai != ::getpid()) pai = pai_de(pai).second;
    if (pai == ::getpid()) ++total;
  }
  return total;
}

}  // namespace

// Fechar uma janela solta o webview dela: o processo da página termina e o rótulo fica livre.
TEST(Plataforma, JanelaFechadaLevaOProcessoDaPaginaELiberaORotulo) {
  static constexpr std::string_view pronta = "<!doctype html><title>pronta</title>";
  auto configuracao = app_com_pagina(pronta);
  std::atomic<int> com_as_duas = -1, depois_de_fechar = -1;
  bool rotulo_livre = false;

  auto inicio = [&](plataforma::App& app) -> std::expected<void, plataforma::Erro> {
    auto extra = janela("extra");
    extra.inicial = plataforma::PaginaEmbutida{"index.html"};
    extra.ao_mudar_titulo = [&, app](plataforma::Janela& aberta, const std::string& titulo) {
      if (titulo != "pronta" || com_as_duas >= 0) return;
      com_as_duas = processos_de_pagina();
      aberta.fechar();
      std::thread([&, app] {
        for (int i = 0; i < 200 && processos_de_pagina() >= com_as_duas; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        depois_de_fechar = processos_de_pagina();
        app.no_laco_principal([&](plataforma::App& app) {
          rotulo_livre = !app.janela("extra") && app.criar_janela(janela("extra")).has_value();
          fechar_tudo(app);
        });
      }).detach();
    };
    // A principal carrega a mesma página e fica aberta enquanto a extra abre e fecha.
    auto principal = janela("main");
    principal.inicial = plataforma::PaginaEmbutida{"index.html"};
    if (auto criada = app.criar_janela(std::move(principal)); !criada) {
      return std::unexpected(criada.error());
    }
    if (auto criada = app.criar_janela(std::move(extra)); !criada) {
      return std::unexpected(criada.error());
    }
    fechar_tudo_depois(app, std::chrono::seconds(40));
    return {};
  };

  EXPECT_EQ(plataforma::executar(configuracao, inicio), 0);
  EXPECT_GE(com_as_duas, 2);
  EXPECT_EQ(depois_de_fechar, com_as_duas - 1);
  EXPECT_TRUE(rotulo_livre);
}

// Arquivos de estado: só do usuário, trocados inteiros, e nada que não seja um arquivo pequeno
// comum é lido (uma FIFO ou /dev/zero não prendem o início). E a janela conta, uma vez, como
// estava ao fechar: o tamanho de fora do maximizado, não o da tela.
TEST(Plataforma, ArquivosDeEstadoEAJanelaComoFechou) {
  namespace fs = std::filesystem;
  char modelo[] = "/tmp/quorvel-estado-XXXXXX";
  ASSERT_NE(::mkdtemp(modelo), nullptr);
  const fs::path raiz = modelo;
  ::setenv("XDG_STATE_HOME", (raiz / "estado").c_str(), 1);
  const auto diretorio = raiz / "estado" / "app.quorvel.teste";
  std::vector<plataforma::EstadoDeJanela> fechada;

  auto inicio = [&](plataforma::App& app) -> std::expected<void, plataforma::Erro> {
    EXPECT_EQ(app.ler_estado("janela.estado"), std::nullopt);
    EXPECT_TRUE(app.guardar_estado("janela.estado", "velho\n"));
    EXPECT_TRUE(app.guardar_estado("janela.estado", "novo\n"));
    EXPECT_EQ(app.ler_estado("janela.estado"), "novo\n");
    EXPECT_EQ(fs::status(diretorio).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(diretorio / "janela.estado").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(diretorio), fs::directory_iterator()), 1);

    EXPECT_TRUE(app.guardar_estado("grande", std::string(5000, 'x')));
    EXPECT_EQ(app.ler_estado("grande"), std::nullopt);
    EXPECT_EQ(::mkfifo((diretorio / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(app.ler_estado("fifo"), std::nullopt);
    fs::create_symlink("/dev/zero", diretorio / "zero");
    EXPECT_EQ(app.ler_estado("zero"), std::nullopt);
    fs::create_directory(diretorio / "pasta");
    EXPECT_EQ(app.ler_estado("pasta"), std::nullopt);
    EXPECT_FALSE(app.guardar_estado("pasta", "x\n"));

    auto principal = janela("main");
    principal.inicial = plataforma::PaginaEmbutida{"index.html"};
    principal.tamanho = {700, 500};
    principal.maximizada = true;
    principal.zoom = 1.5;
    principal.ao_fechar = [&](plataforma::App&, const plataforma::EstadoDeJanela& estado) {
      fechada.push_back(estado);
    };
    principal.ao_mudar_titulo = [](plataforma::Janela& aberta, const std::string&) {
      aberta.fechar();
    };
    if (auto criada = app.criar_janela(std::move(principal)); !criada) {
      return std::unexpected(criada.error());
    }
    fechar_tudo_depois(app, std::chrono::seconds(40));
    return {};
  };

  EXPECT_EQ(plataforma::executar(app_com_pagina("<title>pronta</title>"), inicio), 0);
  ASSERT_EQ(fechada.size(), 1u);
  EXPECT_EQ(fechada[0].pagina.largura, 700);
  EXPECT_EQ(fechada[0].pagina.altura, 500);
  EXPECT_TRUE(fechada[0].maximizada);
  EXPECT_EQ(fechada[0].zoom, 1.5);
  fs::remove_all(raiz);
}
