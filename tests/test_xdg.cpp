// Diretórios do usuário que o app usa: variáveis do XDG inválidas, e onde o motor web guarda
// dados e cache quando os diretórios do usuário não servem.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "plataforma/xdg.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* identificador = "app.quorvel.teste";

class Xdg : public ::testing::Test {
 protected:
  void SetUp() override {
    char modelo[] = "/tmp/quorvel-xdg-XXXXXX";
    ASSERT_NE(::mkdtemp(modelo), nullptr);
    raiz_ = modelo;
    std::ofstream(raiz_ / "arquivo") << "não é diretório";
    fs::create_directories(raiz_ / "sessao");
    ::setenv("HOME", (raiz_ / "casa").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (raiz_ / "dados").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (raiz_ / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (raiz_ / "sessao").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(raiz_); }

  fs::path raiz_;
};

TEST_F(Xdg, ValorInvalidoSaiDoAmbienteEOValidoFica) {
  struct Caso {
    const char* nome;
    std::string valor;
    bool fica;
  };
  const Caso casos[] = {
      {"diretório", (raiz_ / "sessao").string(), true},
      {"caminho que ainda não existe", (raiz_ / "novo" / "sub").string(), true},
      {"arquivo", (raiz_ / "arquivo").string(), false},
      {"relativo", "relativo/dados", false},
  };
  for (const auto& caso : casos) {
    ::setenv("XDG_DATA_HOME", caso.valor.c_str(), 1);
    plataforma::ignorar_diretorios_xdg_invalidos();
    EXPECT_EQ(std::getenv("XDG_DATA_HOME") != nullptr, caso.fica) << caso.nome;
  }
}

TEST_F(Xdg, EstadoEmXdgStateHomeOuNoPadraoQuandoElaNaoServe) {
  struct Caso {
    const char* nome;
    std::optional<std::string> valor;
    fs::path esperado;
  };
  const Caso casos[] = {
      {"diretório", (raiz_ / "estado").string(), raiz_ / "estado" / identificador},
      {"ausente", std::nullopt, raiz_ / "casa/.local/state" / identificador},
      {"vazia", "", raiz_ / "casa/.local/state" / identificador},
      {"relativo", "estado", raiz_ / "casa/.local/state" / identificador},
      {"arquivo", (raiz_ / "arquivo").string(), raiz_ / "casa/.local/state" / identificador},
  };
  for (const auto& caso : casos) {
    if (caso.valor) {
      ::setenv("XDG_STATE_HOME", caso.valor->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
    // O app tira as variáveis inválidas do ambiente antes de tudo.
    plataforma::ignorar_diretorios_xdg_invalidos();
    EXPECT_EQ(plataforma::diretorio_de_estado(identificador), caso.esperado) << caso.nome;
  }
  ::unsetenv("XDG_STATE_HOME");
}

TEST_F(Xdg, MotorWebSobOIdentificadorComDiretoriosSoDoUsuario) {
  auto diretorios = plataforma::diretorios_do_motor(identificador, std::nullopt);
  ASSERT_TRUE(diretorios) << diretorios.error();
  EXPECT_EQ(diretorios->dados, raiz_ / "dados" / identificador / "webkit");
  EXPECT_EQ(diretorios->cache, raiz_ / "cache" / identificador / "webkit");
  for (const auto& diretorio : {diretorios->dados, diretorios->cache}) {
    EXPECT_EQ(fs::status(diretorio).permissions(), fs::perms::owner_all) << diretorio;
    EXPECT_TRUE(fs::is_empty(diretorio)) << "a sonda de escrita ficou em " << diretorio;
  }
}

TEST_F(Xdg, MotorWebVaiParaASessaoQuandoODoUsuarioNaoServe) {
  // Debaixo de um arquivo nada se cria (nem como root, que passaria por cima de permissões).
  ::setenv("XDG_DATA_HOME", (raiz_ / "arquivo" / "dados").c_str(), 1);
  auto diretorios = plataforma::diretorios_do_motor(identificador, std::nullopt);
  ASSERT_TRUE(diretorios) << diretorios.error();
  EXPECT_EQ(diretorios->dados, raiz_ / "sessao" / identificador / "webkit-dados");
  EXPECT_EQ(diretorios->cache, raiz_ / "cache" / identificador / "webkit");

  // Nem a sessão serve: erro com os caminhos tentados, e nada de diretório inventado.
  ::setenv("XDG_RUNTIME_DIR", (raiz_ / "arquivo" / "sessao").c_str(), 1);
  auto sem_lugar = plataforma::diretorios_do_motor(identificador, std::nullopt);
  ASSERT_FALSE(sem_lugar);
  EXPECT_NE(sem_lugar.error().find((raiz_ / "arquivo" / "dados").string()), std::string::npos)
      << sem_lugar.error();
}

TEST_F(Xdg, DadosAntigosDoMotorCopiadosUmaVezSoParaODiretorioDoUsuario) {
  auto antigos = raiz_ / "antigos";
  fs::create_directories(antigos / "localstorage");
  std::ofstream(antigos / "localstorage" / "origem.sqlite3") << "rascunho do usuário";
  auto ler = [](const fs::path& arquivo) {
    std::ifstream entrada(arquivo);
    return std::string(std::istreambuf_iterator<char>(entrada), {});
  };

  // O diretório de dados do usuário não serve: a sessão não recebe cópia nenhuma.
  ::setenv("XDG_DATA_HOME", (raiz_ / "arquivo" / "dados").c_str(), 1);
  auto na_sessao = plataforma::diretorios_do_motor(identificador, antigos);
  ASSERT_TRUE(na_sessao) << na_sessao.error();
  EXPECT_TRUE(fs::is_empty(na_sessao->dados));

  ::setenv("XDG_DATA_HOME", (raiz_ / "dados").c_str(), 1);
  auto diretorios = plataforma::diretorios_do_motor(identificador, antigos);
  ASSERT_TRUE(diretorios) << diretorios.error();
  EXPECT_EQ(ler(diretorios->dados / "localstorage" / "origem.sqlite3"), "rascunho do usuário");
  EXPECT_EQ(ler(antigos / "localstorage" / "origem.sqlite3"), "rascunho do usuário");
  EXPECT_FALSE(fs::exists(diretorios->dados.string() + ".copiando"));

  // Depois da primeira vez, o que a página guardou no novo nunca é trocado pelo antigo.
  std::ofstream(diretorios->dados / "localstorage" / "origem.sqlite3") << "novo";
  ASSERT_TRUE(plataforma::diretorios_do_motor(identificador, antigos));
  EXPECT_EQ(ler(diretorios->dados / "localstorage" / "origem.sqlite3"), "novo");
}

}  // namespace
