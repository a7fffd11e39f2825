// O tratador de downloads do shell: deixa seguir, revela o que foi salvo e nunca recusa.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "shell/downloads.hpp"

namespace {

namespace fs = std::filesystem;
using plataforma::DownloadTerminado;
using plataforma::EventoDeDownload;
using plataforma::PedidoDeDownload;

const std::string url = "http://127.0.0.1:47563/downloads/exemplo.csv";

TEST(Downloads, SegueParaODestinoPropostoERevelaSoOQueFoiSalvo) {
  std::vector<fs::path> revelados;
  auto tratar = quorvel::ao_baixar([&](const fs::path& caminho) { revelados.push_back(caminho); });
  EventoDeDownload pedido = PedidoDeDownload{url, "/home/u/Downloads/exemplo.csv"};
  EXPECT_TRUE(tratar(pedido));
  EXPECT_EQ(std::get<PedidoDeDownload>(pedido).destino, "/home/u/Downloads/exemplo.csv");
  struct Caso {
    std::optional<fs::path> caminho;
    bool sucesso;
  };
  const Caso casos[] = {
      {fs::path("/home/u/Downloads/salvo.csv"), true},
      {fs::path("/home/u/Downloads/parcial.csv"), false},  // falhou: nada a mostrar
      {std::nullopt, false},
  };
  for (const auto& caso : casos) {
    EventoDeDownload fim = DownloadTerminado{url, caso.caminho, caso.sucesso};
    EXPECT_TRUE(tratar(fim));
  }
  EXPECT_EQ(revelados, std::vector<fs::path>{"/home/u/Downloads/salvo.csv"});
}

}  // namespace
