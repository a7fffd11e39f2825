// O tratador de downloads do shell: o que ele lembra, o que revela e que nunca recusa.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "shell/downloads.hpp"

namespace {

namespace fs = std::filesystem;
using plataforma::DownloadTerminado;
using plataforma::EventoDeDownload;
using plataforma::PedidoDeDownload;

struct Tratador {
  std::vector<fs::path> revelados;
  quorvel::TratadorDeDownload tratar =
      quorvel::ao_baixar([this](const fs::path& caminho) { revelados.push_back(caminho); });

  // Começa um download e confere que o destino ficou como proposto.
  void pedir(const std::string& endereco, const fs::path& destino) {
    EventoDeDownload evento = PedidoDeDownload{endereco, destino};
    EXPECT_TRUE(tratar(evento));
    EXPECT_EQ(std::get<PedidoDeDownload>(evento).destino, destino);
  }
  void terminar(const std::string& endereco, std::optional<fs::path> caminho, bool sucesso) {
    EventoDeDownload evento = DownloadTerminado{endereco, std::move(caminho), sucesso};
    EXPECT_TRUE(tratar(evento));
  }
};

const std::string url = "http://127.0.0.1:47563/downloads/exemplo.csv";

TEST(Downloads, SucessoRevelaOCaminhoDoEventoOuODestinoLembrado) {
  Tratador t;
  t.pedir(url, "/home/u/Downloads/exemplo.csv");
  t.terminar(url, fs::path("/home/u/Downloads/salvo.csv"), true);
  t.pedir(url, "/home/u/Downloads/exemplo (1).csv");
  t.terminar(url, std::nullopt, true);
  EXPECT_EQ(t.revelados, (std::vector<fs::path>{"/home/u/Downloads/salvo.csv",
                                                "/home/u/Downloads/exemplo (1).csv"}));
}

TEST(Downloads, FalhaNaoMostraNadaEConsomeAEntrada) {
  Tratador t;
  t.pedir(url, "/d/exemplo.csv");
  t.terminar(url, fs::path("/d/exemplo.csv"), false);
  t.terminar(url, std::nullopt, true);  // a entrada já saiu: sem caminho, nada a mostrar
  EXPECT_TRUE(t.revelados.empty());
}

TEST(Downloads, FimSemPedidoESemCaminhoNaoRevelaNada) {
  Tratador t;
  t.terminar("blob:http://127.0.0.1:47563/5f0c", std::nullopt, true);
  EXPECT_TRUE(t.revelados.empty());
}

TEST(Downloads, MesmaURLDuasVezesDividemUmaEntrada) {
  Tratador t;
  t.pedir(url, "/d/exemplo.csv");
  t.pedir(url, "/d/exemplo (1).csv");  // substitui o destino lembrado do primeiro
  t.terminar(url, std::nullopt, true);
  t.terminar(url, std::nullopt, true);
  EXPECT_EQ(t.revelados, std::vector<fs::path>{"/d/exemplo (1).csv"});
}

TEST(Downloads, CopiasDoTratadorDividemOMapaETratadoresDiferentesNao) {
  Tratador t;
  auto copia = t.tratar;
  EventoDeDownload pedido = PedidoDeDownload{url, "/d/exemplo.csv"};
  EXPECT_TRUE(copia(pedido));
  t.terminar(url, std::nullopt, true);
  EXPECT_EQ(t.revelados, std::vector<fs::path>{"/d/exemplo.csv"});

  Tratador outro;
  outro.pedir(url, "/d/outro.csv");
  t.terminar(url, std::nullopt, true);  // o mapa do outro não é deste
  EXPECT_EQ(t.revelados.size(), 1u);
}

}  // namespace
