#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/raiz_do_web.hpp"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

class RaizDoWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "quorvel-raiz-XXXXXX").string();
    base_ = ::mkdtemp(modelo.data());
    // env: export válido; recursos/web: outro export válido; vazio: sem index.html.
    for (auto pasta : {"env", "recursos/web", "vazio", "indice-dir/index.html", "link"}) {
      fs::create_directories(base_ / pasta);
    }
    std::ofstream(base_ / "env/index.html") << "env";
    std::ofstream(base_ / "recursos/web/index.html") << "recursos";
    fs::create_symlink(base_ / "env/index.html", base_ / "link/index.html");
  }
  void TearDown() override {
    ::unsetenv("QUORVEL_WEB_DIR");
    fs::remove_all(base_);
  }
  fs::path base_;
};

TEST_F(RaizDoWeb, OrdemDosCandidatos) {
  const auto recursos = base_ / "recursos";
  struct Caso {
    std::optional<std::string> variavel;
    std::optional<fs::path> recursos;
    fs::path esperado;
  };
  const Caso casos[] = {
      {(base_ / "env").string(), recursos, base_ / "env"},            // a variável vence
      {(base_ / "vazio").string(), recursos, recursos / "web"},       // sem index.html: passa
      {(base_ / "indice-dir").string(), recursos, recursos / "web"},  // index.html diretório
      {(base_ / "link").string(), recursos, base_ / "link"},          // link para arquivo vale
      {std::string("/a\xFF"), recursos, recursos / "web"},            // não UTF-8: ausente
      {std::nullopt, recursos, recursos / "web"},
  };
  for (const auto& caso : casos) {
    caso.variavel ? ::setenv("QUORVEL_WEB_DIR", caso.variavel->c_str(), 1)
                  : ::unsetenv("QUORVEL_WEB_DIR");
    EXPECT_EQ(raiz_do_web(caso.recursos), caso.esperado) << caso.variavel.value_or("-");
  }
}

TEST_F(RaizDoWeb, RelativaContinuaRelativaEReservaGuardaOPontoPonto) {
  auto antes = fs::current_path();
  fs::current_path(base_);
  ::setenv("QUORVEL_WEB_DIR", "env", 1);
  EXPECT_EQ(raiz_do_web(std::nullopt), fs::path("env"));
  fs::current_path(antes);

  // Sem variável e sem recursos: a pasta "web" ao lado das fontes, com o ".." de quando foi
  // gravada no build (existe neste repositório).
  ::unsetenv("QUORVEL_WEB_DIR");
  auto reserva = raiz_do_web(base_ / "nao-existe");
  ASSERT_TRUE(reserva);
  auto fim = std::prev(reserva->end());
  EXPECT_EQ(*fim, "web");
  EXPECT_EQ(*std::prev(fim), "..");
}

}  // namespace
}  // namespace quorvel
