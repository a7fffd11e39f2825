// O arquivo guardado aberto responde sem fstat: só fica guardado se nada mudou nele entre abrir
// e passar a ser vigiado, e qualquer escrita depois (por qualquer nome) o solta.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "servidor/caminhos_conhecidos.hpp"

namespace {

namespace fs = std::filesystem;
using servidor::CaminhoConhecido;
using servidor::CaminhosConhecidos;

void escrever(const fs::path& caminho, const std::string& texto) {
  std::ofstream(caminho, std::ios::binary | std::ios::trunc) << texto;
}

class Guardados : public testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "quorvel-guardados-XXXXXX").string();
    base_ = fs::canonical(::mkdtemp(modelo.data()));
    fs::create_directories(base_ / "web");
    escrever(base_ / "web/a.txt", "quatro");
    fs::create_hard_link(base_ / "web/a.txt", base_ / "fora.txt");
    conhecidos_->vigiar(base_ / "web");
  }
  void TearDown() override { fs::remove_all(base_); }

  // Abre a.txt como um pedido faria, com o ctime e o tamanho de agora.
  CaminhoConhecido abrir() {
    auto candidato = (base_ / "web/a.txt").string();
    auto arquivo = std::make_shared<const servidor::http::Descritor>(
        ::open(candidato.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    ::fstat(arquivo->get(), &info);
    return {candidato,
            "text/plain",
            false,
            arquivo,
            servidor::ctime_ns(info),
            static_cast<std::uint64_t>(info.st_size)};
  }

  fs::path base_;
  std::shared_ptr<CaminhosConhecidos> conhecidos_ = std::make_shared<CaminhosConhecidos>();
};

TEST_F(Guardados, SoFicaONaoMudadoEQualquerEscritaOSolta) {
  // Escrito por fora entre abrir e guardar: nenhuma pasta vigiada vê, mas o ctime mudou.
  auto geracao = conhecidos_->achar("/a.txt").geracao;
  auto aberto = abrir();
  // Um tique do relógio grosso dos timestamps, para o ctime novo ser outro em qualquer kernel.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  escrever(base_ / "fora.txt", "nove bytes");
  conhecidos_->guardar("/a.txt", aberto, geracao);
  auto achado = conhecidos_->achar("/a.txt");
  ASSERT_TRUE(achado.conhecido);
  EXPECT_FALSE(achado.conhecido->arquivo);

  // Sem mudança, fica, com o tamanho de agora; uma escrita pelo outro nome o solta.
  geracao = achado.geracao;
  conhecidos_->guardar("/a.txt", abrir(), geracao);
  achado = conhecidos_->achar("/a.txt");
  ASSERT_TRUE(achado.conhecido && achado.conhecido->arquivo);
  EXPECT_EQ(achado.conhecido->tamanho, 10u);
  escrever(base_ / "fora.txt", "curto");
  achado = conhecidos_->achar("/a.txt");
  EXPECT_FALSE(achado.conhecido && achado.conhecido->arquivo);
}

}  // namespace
