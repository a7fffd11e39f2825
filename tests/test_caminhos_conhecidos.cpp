// O arquivo guardado aberto responde sem fstat: só fica guardado se nada mudou nele entre abrir
// e passar a ser vigiado, com o tamanho de depois da vigia, e qualquer escrita depois (por
// qualquer nome) o solta.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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

// Entre abrir e guardar, o arquivo foi reescrito por um link de fora do export (nenhuma pasta
// vigiada vê). Com o ctime de antes, a mudança é vista e o descritor não fica; com o mesmo ctime
// (a escrita no mesmo tique do relógio), ele fica, mas com o tamanho lido depois da vigia. Uma
// escrita depois disso, pelo mesmo link, o solta.
TEST_F(Guardados, SoFicaComOTamanhoDeDepoisDaVigiaEQualquerEscritaOSolta) {
  auto achado = conhecidos_->achar("/a.txt");
  if (!achado.guarda_arquivos) GTEST_SKIP() << "sem vigia inteira nesta pasta temporária";
  auto aberto = abrir();
  ASSERT_EQ(aberto.tamanho, 6u);
  escrever(base_ / "fora.txt", "dez bytes!");
  struct stat agora {};
  ASSERT_EQ(::stat((base_ / "fora.txt").c_str(), &agora), 0);

  auto de_antes = aberto;
  de_antes.ctime_ns = servidor::ctime_ns(agora) - 1;
  conhecidos_->guardar("/a.txt", de_antes, achado.geracao);
  achado = conhecidos_->achar("/a.txt");
  ASSERT_TRUE(achado.conhecido);
  EXPECT_FALSE(achado.conhecido->arquivo);

  auto mesmo_tique = aberto;
  mesmo_tique.ctime_ns = servidor::ctime_ns(agora);
  conhecidos_->guardar("/a.txt", mesmo_tique, achado.geracao);
  achado = conhecidos_->achar("/a.txt");
  ASSERT_TRUE(achado.conhecido && achado.conhecido->arquivo);
  EXPECT_EQ(achado.conhecido->tamanho, 10u);

  escrever(base_ / "fora.txt", "curto");
  achado = conhecidos_->achar("/a.txt");
  EXPECT_FALSE(achado.conhecido && achado.conhecido->arquivo);
}

}  // namespace
