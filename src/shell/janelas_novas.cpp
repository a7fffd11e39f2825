#include "shell/janelas_novas.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "servidor/constantes.hpp"
#include "servidor/texto.hpp"
#include "shell/downloads.hpp"
#include "shell/inicio.hpp"
#include "shell/navegacao.hpp"
#include "shell/permissoes.hpp"
#include "shell/queda_da_pagina.hpp"

namespace quorvel {

namespace {

using plataforma::DecisaoDeJanela;

constexpr auto atraso_da_impressao = std::chrono::milliseconds(400);

std::atomic<std::uint64_t> contador_de_relatorios{1};

bool esquema_about(const std::string& endereco) {
  return endereco.starts_with("about:");
}

// Título do documento → título da janela; um relatório em página vazia imprime na primeira vez.
auto politica_de_titulo(const plataforma::App& app, bool about) {
  auto impresso = std::make_shared<std::atomic<bool>>(false);
  return [app, about, impresso](plataforma::Janela& janela, const std::string& titulo) {
    auto aparado = servidor::aparar(titulo);
    if (aparado.empty()) return;
    janela.definir_titulo(std::string(aparado));
    if (!about || impresso->exchange(true)) return;
    // Um temporizador do laço principal faz a espera: o webview só é tocado na thread dele, e
    // uma janela fechada nesse meio-tempo não é procurada de novo.
    app.depois(atraso_da_impressao, [rotulo = janela.rotulo()](plataforma::App& app) {
      auto relatorio = app.janela(rotulo);
      if (!relatorio) return;
      relatorio->imprimir([](const plataforma::Erro& erro) {
        std::cerr << "[quorvel] impressão do relatório falhou: " << erro.mensagem << std::endl;
      });
    });
  };
}

// Nada que um relatório tente abrir vira outra janela do shell.
DecisaoDeJanela politica_do_relatorio(plataforma::App& app, plataforma::PedidoDeJanela& pedido) {
  abrir_fora(app, pedido.endereco);
  return DecisaoDeJanela::Negar;
}

}  // namespace

std::expected<plataforma::Janela, plataforma::Erro> janela_de_relatorio(
    plataforma::App& app, plataforma::PedidoDeJanela& pedido) {
  auto n = contador_de_relatorios.fetch_add(1);
  plataforma::ConfiguracaoDeJanela configuracao;
  configuracao.rotulo = "relatorio-" + std::to_string(n);
  configuracao.titulo = "Quorvel";
  configuracao.tamanho = {900, 1000};
  configuracao.agente = agente_do_shell();
  configuracao.ao_baixar = ao_baixar(app);
  configuracao.ao_abrir_janela = politica_do_relatorio;
  configuracao.ao_abrir_esquema_externo = abrir_fora;
  configuracao.ao_navegar = ao_navegar;
  configuracao.origem = servidor::origem_local();
  configuracao.ao_pedir_recurso = ao_pedir_recurso;
  configuracao.ao_mudar_titulo = politica_de_titulo(app, esquema_about(pedido.endereco));
  configuracao.ao_terminar_pagina = ao_terminar_pagina();
  return app.criar_janela_do_pedido(std::move(configuracao), pedido);
}

std::function<DecisaoDeJanela(plataforma::App&, plataforma::PedidoDeJanela&)> ao_abrir_janela() {
  return [](plataforma::App& app, plataforma::PedidoDeJanela& pedido) {
    if (!esquema_about(pedido.endereco) && !mesma_origem(pedido.endereco)) {
      abrir_fora(app, pedido.endereco);
      return DecisaoDeJanela::Negar;
    }
    auto relatorio = janela_de_relatorio(app, pedido);
    if (!relatorio) {
      std::cerr << "[quorvel] não abriu a janela do relatório: " << relatorio.error().mensagem
                << std::endl;
      return DecisaoDeJanela::Negar;
    }
    return DecisaoDeJanela::CriarComJanela;
  };
}

void permitir_window_open(plataforma::Janela& principal) {
  principal.permitir_janelas_por_script();
}

}  // namespace quorvel
