// Destino dos downloads: o nome numerado e a reserva exclusiva no disco.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "plataforma/destino.hpp"

namespace {

namespace fs = std::filesystem;

struct PastaTemporaria {
  fs::path caminho;
  PastaTemporaria() {
    std::string modelo = (fs::temp_directory_path() / "quorvel-destino-XXXXXX").string();
    caminho = ::mkdtemp(modelo.data());
  }
  ~PastaTemporaria() { fs::remove_all(caminho); }
  void criar(const std::string& nome, const std::string& conteudo = "") const {
    std::ofstream(caminho / nome) << conteudo;
  }
};

std::string ler(const fs::path& caminho) {
  std::ifstream arquivo(caminho);
  return {std::istreambuf_iterator<char>(arquivo), {}};
}

TEST(Destino, NomeNumeradoCortaNoPrimeiroPonto) {
  struct Caso {
    const char* nome;
    unsigned n;
    const char* esperado;
  };
  const Caso casos[] = {
      {"relatorio.final.pdf", 1, "relatorio (1).final.pdf"},
      {"relatorio.final.pdf", 2, "relatorio (2).final.pdf"},
      {"dados", 1, "dados (1)"},
      {".perfil", 1, " (1).perfil"},
      {"planilha.csv", 12, "planilha (12).csv"},
      {"fim.", 1, "fim (1)."},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(plataforma::nome_numerado(caso.nome, caso.n), caso.esperado) << caso.nome;
  }
}

TEST(Destino, NomeSugeridoViraUmNomeDeArquivo) {
  struct Caso {
    std::string sugerido;
    const char* esperado;
  };
  const Caso casos[] = {
      {"dados.csv", "dados.csv"},
      {"../../.bashrc", ".bashrc"},
      {"pasta/arquivo.txt", "arquivo.txt"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"a/", "download"},
      {std::string("a\0b", 3), "ab"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(plataforma::nome_de_arquivo_seguro(caso.sugerido), caso.esperado) << caso.sugerido;
  }
}

TEST(Destino, ReservaOPrimeiroNomeLivreSemTocarNosExistentes) {
  PastaTemporaria pasta;
  auto livre = plataforma::reservar_destino(pasta.caminho, "dados.csv");
  ASSERT_TRUE(livre);
  EXPECT_EQ(livre->caminho, pasta.caminho / "dados.csv");
  EXPECT_TRUE(fs::is_regular_file(livre->caminho));

  pasta.criar("relatorio (1).final.pdf", "segundo");
  pasta.criar("relatorio.final.pdf", "primeiro");
  fs::create_symlink("/nao/existe", pasta.caminho / "relatorio (2).final.pdf");  // link quebrado
  auto numerado = plataforma::reservar_destino(pasta.caminho, "relatorio.final.pdf");
  ASSERT_TRUE(numerado);
  EXPECT_EQ(numerado->caminho, pasta.caminho / "relatorio (3).final.pdf");
  EXPECT_EQ(ler(pasta.caminho / "relatorio.final.pdf"), "primeiro");
  EXPECT_EQ(ler(pasta.caminho / "relatorio (1).final.pdf"), "segundo");
  EXPECT_TRUE(fs::is_symlink(pasta.caminho / "relatorio (2).final.pdf"));
}

TEST(Destino, ReservasAoMesmoTempoNuncaDividemUmNome) {
  PastaTemporaria pasta;
  constexpr int quantas = 16;
  std::vector<fs::path> caminhos(quantas);
  std::vector<std::thread> threads;
  for (int i = 0; i < quantas; ++i) {
    threads.emplace_back([&, i] {
      if (auto reserva = plataforma::reservar_destino(pasta.caminho, "mesmo.bin")) {
        caminhos[i] = reserva->caminho;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<fs::path> distintos(caminhos.begin(), caminhos.end());
  EXPECT_EQ(distintos.size(), quantas);
  EXPECT_FALSE(distintos.contains(fs::path{}));
}

TEST(Destino, DesfazerSoApagaAReservaVaziaQueAindaENossa) {
  PastaTemporaria pasta;
  auto vazia = plataforma::reservar_destino(pasta.caminho, "vazia");
  ASSERT_TRUE(vazia);
  plataforma::desfazer_reserva(*vazia);
  EXPECT_FALSE(fs::exists(vazia->caminho));

  // Alguém gravou nela: fica.
  auto escrita = plataforma::reservar_destino(pasta.caminho, "escrita");
  ASSERT_TRUE(escrita);
  std::ofstream(escrita->caminho) << "conteúdo";
  plataforma::desfazer_reserva(*escrita);
  EXPECT_TRUE(fs::exists(escrita->caminho));

  // Outro arquivo no lugar (mesmo nome, outro inode): fica.
  auto trocada = plataforma::reservar_destino(pasta.caminho, "trocada");
  ASSERT_TRUE(trocada);
  pasta.criar("outro");  // criado com a reserva ainda viva: outro inode
  fs::rename(pasta.caminho / "outro", trocada->caminho);
  plataforma::desfazer_reserva(*trocada);
  EXPECT_TRUE(fs::exists(trocada->caminho));
}

TEST(Destino, PastaSemEscritaEUmErro) {
  auto reserva = plataforma::reservar_destino("/nao/existe/pasta", "dados.csv");
  EXPECT_FALSE(reserva);
}

}  // namespace
