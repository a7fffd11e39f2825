// O arquivo da chave da instalação: leitura, aceitação, gravação segura.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "plataforma/xdg.hpp"
#include "servidor/chave.hpp"

namespace fs = std::filesystem;

namespace servidor {
namespace {

class ArquivoDaChave : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "quorvel-chave-XXXXXX").string();
    base_ = ::mkdtemp(modelo.data());
  }
  void TearDown() override {
    fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(base_);
  }
  fs::path dir() const { return base_ / "dados" / "app.quorvel.desktop"; }
  fs::path arquivo() const { return dir() / "instancia.chave"; }
  void escrever(const std::string& conteudo) {
    fs::create_directories(dir());
    std::ofstream(arquivo(), std::ios::binary) << conteudo;
  }
  std::string ler() const {
    std::ifstream entrada(arquivo(), std::ios::binary);
    std::stringstream conteudo;
    conteudo << entrada.rdbuf();
    return conteudo.str();
  }
  // O diretório de dados não aceita arquivo nenhum.
  void impedir_gravacao() {
    if (::geteuid() == 0) {
      // root ignora permissões: um arquivo comum no lugar do diretório impede a criação.
      fs::create_directories(dir().parent_path());
      std::ofstream(dir()) << "não é diretório";
    } else {
      fs::create_directories(dir());
      fs::permissions(dir(), fs::perms::owner_read | fs::perms::owner_exec);
    }
  }
  // O nome da chave é um link simbólico para um arquivo fora do diretório, com `conteudo`.
  fs::path link_para(const std::string& conteudo) {
    auto alvo = base_ / "alvo";
    fs::create_directories(dir());
    std::ofstream(alvo, std::ios::binary) << conteudo;
    fs::permissions(alvo, fs::perms(0644));
    fs::remove(arquivo());
    fs::create_symlink(alvo, arquivo());
    return alvo;
  }
  static unsigned modo(const fs::path& caminho) {
    struct stat info {};
    EXPECT_EQ(::stat(caminho.c_str(), &info), 0) << caminho;
    return info.st_mode & 0777;
  }
  // `quantos` inícios ao mesmo tempo (threads soltas juntas), com as chaves de cada um.
  std::vector<servidor::Instancia> inicios_ao_mesmo_tempo(int quantos) const {
    std::vector<servidor::Instancia> chaves(quantos);
    std::atomic<int> prontos = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < quantos; ++i) {
      threads.emplace_back([&, i] {
        ++prontos;
        while (prontos < quantos) {
        }
        chaves[i] = chave_da_instalacao(dir());
      });
    }
    for (auto& thread : threads) thread.join();
    return chaves;
  }
  std::size_t arquivos_no_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir()), {}));
  }

  fs::path base_;
};

constexpr std::string_view hex_minusculo = "0123456789abcdef00112233445566ff";
const servidor::Instancia chave_esperada{0x0123456789abcdefull, 0x00112233445566ffull};

TEST_F(ArquivoDaChave, PrimeiroInicioCriaDiretorioEArquivo0600) {
  auto chave = chave_da_instalacao(dir());
  auto conteudo = ler();
  EXPECT_EQ(conteudo.size(), 32u);
  EXPECT_EQ(conteudo.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(servidor::Instancia::de_hex(conteudo), chave);
  struct stat info;
  ASSERT_EQ(::stat(arquivo().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(arquivos_no_dir(), 1u);  // nenhum temporário sobrando
  // O próximo início lê a mesma chave.
  EXPECT_EQ(chave_da_instalacao(dir()), chave);
}

TEST_F(ArquivoDaChave, ConteudosAceitosFicamIntactos) {
  const std::string aceitos[] = {
      std::string(hex_minusculo),
      std::string(hex_minusculo) + "\n",
      "  " + std::string(hex_minusculo) + " \r\n",
      "0123456789ABCDEF00112233445566FF",
  };
  for (const auto& conteudo : aceitos) {
    escrever(conteudo);
    EXPECT_EQ(chave_da_instalacao(dir()), chave_esperada) << conteudo;
    EXPECT_EQ(ler(), conteudo);  // nem maiúsculas são reescritas
  }
}

TEST_F(ArquivoDaChave, ConteudosRecusadosGanhamChaveNova) {
  const std::string recusados[] = {
      std::string(hex_minusculo.substr(1)),  // 31 dígitos
      std::string(hex_minusculo) + "0",      // 33 dígitos
      "0123456789abcdeg00112233445566ff",    // não hexadecimal
      std::string(hex_minusculo) + "\xFF",   // UTF-8 inválido
      "",
      "0123456789abcdef 00112233445566f",  // espaço no meio
      std::string(70000, '0'),             // grande demais para ser lido
  };
  for (const auto& conteudo : recusados) {
    escrever(conteudo);
    auto chave = chave_da_instalacao(dir());
    EXPECT_NE(chave, chave_esperada) << conteudo;
    EXPECT_EQ(servidor::Instancia::de_hex(ler()), chave) << conteudo;
    EXPECT_EQ(arquivos_no_dir(), 1u);
  }
}

// Um link simbólico no lugar da chave nunca é seguido, nem para ler nem para escrever: é chave
// estragada, trocada na própria pasta por um arquivo comum, e o alvo fica intocado (rodando
// como root com a pasta de dados de outro usuário, seguir o link apagaria qualquer arquivo).
TEST_F(ArquivoDaChave, LinkNoLugarDaChaveNuncaESeguido) {
  for (const auto& conteudo : {std::string("estragado"), std::string(hex_minusculo)}) {
    fs::remove_all(dir());
    auto alvo = link_para(conteudo);
    auto chave = chave_da_instalacao(dir());
    EXPECT_NE(chave, chave_esperada) << conteudo;
    EXPECT_FALSE(fs::is_symlink(arquivo())) << conteudo;
    EXPECT_EQ(servidor::Instancia::de_hex(ler()), chave) << conteudo;
    EXPECT_EQ(modo(arquivo()), 0600u);
    std::ifstream entrada(alvo, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(entrada), {}), conteudo);
    EXPECT_EQ(modo(alvo), 0644u);
    EXPECT_EQ(arquivos_no_dir(), 1u);  // nenhum temporário sobrando
    // O segundo início não chama o próprio servidor de outro programa.
    EXPECT_EQ(chave_da_instalacao(dir()), chave);
  }
}

TEST_F(ArquivoDaChave, ArquivoSemLeituraRecebeAChaveNoLugar) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lê um arquivo 0200";
  escrever("estragado");
  fs::permissions(arquivo(), fs::perms(0200));
  auto chave = chave_da_instalacao(dir());
  EXPECT_EQ(modo(arquivo()), 0600u);
  EXPECT_EQ(servidor::Instancia::de_hex(ler()), chave);
  EXPECT_EQ(chave_da_instalacao(dir()), chave);
  EXPECT_EQ(arquivos_no_dir(), 1u);
}

TEST_F(ArquivoDaChave, IniciosAoMesmoTempoDianteDeLinkFicamComAMesmaChave) {
  for (int volta = 0; volta < 30; ++volta) {
    auto alvo = link_para("estragado");
    auto chaves = inicios_ao_mesmo_tempo(6);
    auto escrita = servidor::Instancia::de_hex(ler());
    ASSERT_TRUE(escrita) << "volta " << volta;
    for (const auto& chave : chaves) ASSERT_EQ(chave, escrita) << "volta " << volta;
    ASSERT_EQ(fs::file_size(alvo), 9u) << "volta " << volta;
  }
}

TEST_F(ArquivoDaChave, SemComoGravarAChaveValeSoParaOProcesso) {
  impedir_gravacao();
  auto primeira = chave_da_instalacao(dir());
  auto segunda = chave_da_instalacao(dir());
  EXPECT_NE(primeira, segunda);
  EXPECT_NE(chave_da_instalacao(std::nullopt), chave_da_instalacao(std::nullopt));
}

TEST_F(ArquivoDaChave, DadosSemEscritaUsamAChaveDaSessao) {
  impedir_gravacao();  // pasta pessoal só de leitura
  auto sessao = base_ / "sessao" / "app.quorvel.desktop";
  auto primeira = chave_da_instalacao(dir(), sessao);
  // Os próximos inícios da sessão leem a mesma, em vez de inventar outra.
  EXPECT_EQ(chave_da_instalacao(dir(), sessao), primeira);
  struct stat info;
  ASSERT_EQ(::stat((sessao / "instancia.chave").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Com o diretório de dados de volta, ele vale de novo.
  fs::remove_all(dir());
  auto nos_dados = chave_da_instalacao(dir(), sessao);
  EXPECT_EQ(servidor::Instancia::de_hex(ler()), nos_dados);
}

TEST_F(ArquivoDaChave, PrimeirosIniciosAoMesmoTempoFicamComAMesmaChave) {
  // Cada volta é uma primeira execução: vários inícios sem arquivo, todos ao mesmo tempo.
  for (int volta = 0; volta < 50; ++volta) {
    fs::remove_all(dir());
    auto chaves = inicios_ao_mesmo_tempo(6);
    auto publicada = servidor::Instancia::de_hex(ler());
    ASSERT_TRUE(publicada) << "volta " << volta;
    for (const auto& chave : chaves) ASSERT_EQ(chave, publicada) << "volta " << volta;
    ASSERT_EQ(arquivos_no_dir(), 1u) << "volta " << volta;  // nenhum temporário sobrando
  }
}

// Dez processos começam juntos diante de um arquivo estragado (lixo ou vazio), volta após volta:
// todos terminam com a chave que ficou no arquivo. Um início que apagasse ou trocasse a chave
// válida de outro (pelo número do inode, reaproveitado) deixaria dois com chaves diferentes.
// Os processos nascem uma vez e fazem um início por volta, quando o teste manda: um fork por
// início custaria minutos sob os sanitizers.
TEST_F(ArquivoDaChave, DezProcessosDianteDeArquivoEstragadoFicamComAChaveDoArquivo) {
  constexpr int processos = 10;
  constexpr int voltas = 5000;
  struct Filho {
    pid_t pid = -1;
    int largada = -1;  // um byte: começa um início; fim do arquivo: sai
    int chave = -1;    // os 32 dígitos da chave de cada início
  };
  std::vector<Filho> filhos(processos);
  fs::create_directories(dir());
  for (auto& filho : filhos) {
    int ida[2];
    int volta[2];
    ASSERT_EQ(::pipe(ida), 0);
    ASSERT_EQ(::pipe(volta), 0);
    filho.pid = ::fork();
    ASSERT_GE(filho.pid, 0);
    if (filho.pid == 0) {
      // Só as pontas deste filho: uma ponta de escrita de outro, herdada, seguraria o fim dele.
      for (const auto& outro : filhos) {
        if (outro.pid > 0) {
          ::close(outro.largada);
          ::close(outro.chave);
        }
      }
      ::close(ida[1]);
      ::close(volta[0]);
      char byte;
      while (::read(ida[0], &byte, 1) == 1) {
        auto hex = chave_da_instalacao(dir()).hex();
        if (::write(volta[1], hex.data(), hex.size()) != 32) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ida[0]);
    ::close(volta[1]);
    filho.largada = ida[1];
    filho.chave = volta[0];
  }
  auto ler_chave_de = [](const Filho& filho) {
    std::string hex(32, '\0');
    std::size_t lidos = 0;
    while (lidos < hex.size()) {
      auto n = ::read(filho.chave, hex.data() + lidos, hex.size() - lidos);
      if (n <= 0) return std::optional<Instancia>();
      lidos += static_cast<std::size_t>(n);
    }
    return Instancia::de_hex(hex);
  };
  for (const auto& estragado : {std::string("lixo"), std::string()}) {
    for (int volta = 0; volta < voltas; ++volta) {
      escrever(estragado);
      for (const auto& filho : filhos) ASSERT_EQ(::write(filho.largada, "x", 1), 1);
      std::vector<std::optional<Instancia>> chaves;
      for (const auto& filho : filhos) chaves.push_back(ler_chave_de(filho));
      auto no_arquivo = Instancia::de_hex(ler());
      ASSERT_TRUE(no_arquivo) << "volta " << volta;
      for (const auto& chave : chaves) {
        ASSERT_EQ(chave, no_arquivo) << "conteúdo \"" << estragado << "\", volta " << volta;
      }
    }
  }
  for (auto& filho : filhos) ::close(filho.largada);
  for (auto& filho : filhos) {
    int estado = 0;
    ::waitpid(filho.pid, &estado, 0);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    ::close(filho.chave);
  }
}

TEST(DiretorioDeDados, XdgDataHomeOuLocalShare) {
  struct Ambiente {
    const char* xdg;
    const char* home;
    std::optional<fs::path> esperado;
  };
  const Ambiente casos[] = {
      {"/dados", "/casa", fs::path("/dados/app.quorvel.desktop")},
      {"", "/casa", fs::path("/casa/.local/share/app.quorvel.desktop")},
      {nullptr, "/casa", fs::path("/casa/.local/share/app.quorvel.desktop")},
      {"relativo", "/casa", fs::path("/casa/.local/share/app.quorvel.desktop")},
  };
  for (const auto& caso : casos) {
    caso.xdg ? ::setenv("XDG_DATA_HOME", caso.xdg, 1) : ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", caso.home, 1);
    EXPECT_EQ(plataforma::diretorio_de_dados("app.quorvel.desktop"), caso.esperado);
  }
}

}  // namespace
}  // namespace servidor
