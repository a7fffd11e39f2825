#include "shell/inicio.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>

#include "plataforma/limite_de_descritores.hpp"
#include "plataforma/xdg.hpp"
#include "quorvel/identidade.hpp"
#include "servidor/chave.hpp"
#include "servidor/constantes.hpp"
#include "servidor/servidor.hpp"
#include "shell/downloads.hpp"
#include "shell/estado_da_janela.hpp"
#include "shell/idiomas.hpp"
#include "shell/janelas_novas.hpp"
#include "shell/queda_da_pagina.hpp"
#include "shell/navegacao.hpp"
#include "shell/permissoes.hpp"
#include "shell/raiz_do_web.hpp"
#include "shell/saida.hpp"

namespace quorvel {

namespace {

constexpr std::string_view rotulo_principal = "main";
constexpr std::string_view titulo = "Quorvel";
constexpr auto limite_da_sonda = std::chrono::seconds(2);
// Quem usa o servidor de outra instância olha a porta neste ritmo, para assumi-la quando a
// outra terminar.
constexpr auto vigia_da_porta = std::chrono::milliseconds(500);
// A janela principal espera a página pintar para aparecer, mas nunca mais que isto.
constexpr auto espera_da_primeira_pintura = std::chrono::milliseconds(1000);

plataforma::Erro erro_de(const IoError& erro) {
  return {erro.mensagem};
}

}  // namespace

std::string agente_do_shell() {
  return std::string(identidade_de_navegador) + " " + std::string(servidor::marcador_do_shell) +
         "/" + std::string(versao_do_marcador);
}

namespace {

// O que a janela principal e a de porta ocupada têm em comum (só uma das duas existe).
plataforma::ConfiguracaoDeJanela janela_do_shell(
    std::variant<std::string, plataforma::PaginaEmbutida> inicial, plataforma::Tamanho tamanho) {
  plataforma::ConfiguracaoDeJanela configuracao;
  configuracao.rotulo = rotulo_principal;
  configuracao.inicial = std::move(inicial);
  configuracao.titulo = titulo;
  configuracao.tamanho = tamanho;
  configuracao.agente = agente_do_shell();
  return configuracao;
}

}  // namespace

plataforma::ConfiguracaoDoApp configuracao_do_app() {
  auto bytes = [](std::string_view pagina) {
    return std::span(reinterpret_cast<const unsigned char*>(pagina.data()), pagina.size());
  };
  return {
      .identificador = std::string(identificador),
      .nome = std::string(nome_do_produto),
      .versao = std::string(versao),
      .ativos = {{"/index.html", "text/html; charset=utf-8", bytes(pagina_porta_ocupada())},
                 {std::string(caminho_da_pagina_parou), "text/html; charset=utf-8",
                  bytes(pagina_parou())}},
      .origens_com_notificacao = {servidor::origem_local()},
      .idiomas_da_ortografia = idiomas_da_ortografia(),
  };
}

std::shared_ptr<servidor::Ganchos> ganchos_do_shell(const plataforma::App& app) {
  auto ganchos = std::make_shared<servidor::Ganchos>();
  // Chamado numa thread de trabalho: só posta no laço principal e volta.
  ganchos->ao_retorno_do_navegador = [app](const std::string& consulta) {
    app.no_laco_principal([consulta](plataforma::App& app) {
      auto janela = app.janela(rotulo_principal);
      if (!janela) return;
      auto endereco = servidor::origem_local() + "/auth/callback?" + consulta;
      (void)janela->navegar(endereco);  // endereço que não se analisa: só não navega
      janela->desminimizar();
      janela->mostrar();
      janela->focar();
    });
  };
  // Espera o navegador padrão aceitar ou recusar; uma falha fica em silêncio.
  ganchos->ao_pedido_de_login = [app](const std::string& endereco) {
    (void)app.abrir_externamente(endereco);
  };
  return ganchos;
}

namespace {

void avisar_servindo(const std::filesystem::path& raiz) {
  std::cerr << "[quorvel] servindo " << raiz.native() << " em " << servidor::origem_local()
            << std::endl;
}

// Esta janela usa o servidor de outra instância: quando aquela terminar, esta assume a porta
// com a mesma chave e o mesmo export (a mesma origem), e a página continua tendo quem a sirva.
void assumir_a_porta_quando_livre(plataforma::App& app, std::filesystem::path raiz,
                                  std::shared_ptr<servidor::Ganchos> ganchos,
                                  servidor::Instancia chave) {
  app.depois(vigia_da_porta, [raiz = std::move(raiz), ganchos = std::move(ganchos),
                              chave](plataforma::App& app) mutable {
    // Outro programa pode pegar a porta entre o teste e o bind: aí a vigia continua.
    if (servidor::porta_livre() && servidor::iniciar(raiz, ganchos, chave)) {
      return avisar_servindo(raiz);
    }
    assumir_a_porta_quando_livre(app, std::move(raiz), std::move(ganchos), chave);
  });
}

}  // namespace

std::expected<void, plataforma::Erro> janela_porta_ocupada(plataforma::App& app) {
  // Nada de rede aqui: quem está na porta não deve ser contatado, e a página vem da memória.
  // Sem tratador nenhum: nem downloads, nem janelas novas, nem título do documento.
  auto janela =
      app.criar_janela(janela_do_shell(plataforma::PaginaEmbutida{"index.html"}, {720, 480}));
  if (!janela) return std::unexpected(janela.error());
  return {};
}

std::expected<void, plataforma::Erro> corpo_de_inicio(plataforma::App& app) {
  auto raiz = raiz_do_web(app.diretorio_de_recursos());
  if (!raiz) {
    return std::unexpected(plataforma::Erro{
        "export do web não encontrado: rode `pnpm desktop:export` (ou defina QUORVEL_WEB_DIR)"});
  }
  auto ganchos = ganchos_do_shell(app);
  auto chave = servidor::chave_da_instalacao(app.diretorio_de_dados(),
                                             plataforma::diretorio_da_sessao(identificador));
  auto iniciado = servidor::iniciar(*raiz, ganchos, chave);
  if (iniciado) {
    avisar_servindo(*raiz);
  } else if (iniciado.error().tipo == IoError::Tipo::AddrInUse) {
    if (!servidor::porta_e_desta_instalacao(chave, limite_da_sonda)) {
      std::cerr << "[quorvel] porta " << servidor::porta
                << " ocupada por outro programa; a janela não abre nessa origem" << std::endl;
      return janela_porta_ocupada(app);
    }
    // O servidor de outra janela desta instalação atende; esta só mostra as páginas dele.
    std::cerr << "[quorvel] porta " << servidor::porta
              << " ocupada por outra instância; usando o servidor existente" << std::endl;
    assumir_a_porta_quando_livre(app, *raiz, ganchos, chave);
  } else {
    return std::unexpected(erro_de(iniciado.error()));
  }

  auto endereco = plataforma::analisar_endereco(servidor::origem_local() + "/");
  if (!endereco) return std::unexpected(endereco.error());
  auto principal = janela_do_shell(*endereco, pagina_padrao);
  principal.tamanho_minimo = plataforma::Tamanho{960, 600};
  lembrar_a_janela(app, principal);
  principal.esperar_pagina = espera_da_primeira_pintura;
  principal.pagina_inicial = *endereco;
  principal.ao_baixar = ao_baixar(app);
  principal.ao_terminar_pagina = ao_terminar_pagina();
  principal.ao_abrir_janela = ao_abrir_janela();
  // Navegação para um esquema que o motor não mostra (mailto:, tel:...): sai se puder.
  principal.ao_abrir_esquema_externo = abrir_fora;
  principal.ao_navegar = ao_navegar;
  principal.origem = servidor::origem_local();
  principal.ao_pedir_recurso = ao_pedir_recurso;
  auto janela = app.criar_janela(std::move(principal));
  if (!janela) return std::unexpected(janela.error());
  permitir_window_open(*janela);
  return {};
}

void run() {
  plataforma::subir_limite_de_descritores();
  sair_sem_destrutores(plataforma::executar(configuracao_do_app(), corpo_de_inicio));
}

}  // namespace quorvel
