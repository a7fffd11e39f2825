// quorvel-servir [DIR]: serve um export do web com o mesmo servidor e a mesma chave de
// instalação do app, para conferir o export num navegador qualquer e para os benchmarks.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/limite_de_descritores.hpp"
#include "plataforma/processo.hpp"
#include "plataforma/xdg.hpp"
#include "quorvel/identidade.hpp"
#include "servidor/chave.hpp"
#include "servidor/constantes.hpp"
#include "servidor/servidor.hpp"

namespace {

// Entrega o endereço ao navegador padrão do desktop e espera o xdg-open aceitar ou recusar. O
// xdg-open (e o navegador) começam como um programa novo, sem copiar este processo.
void abrir_no_navegador(const std::string& endereco) {
  const char* argumentos[] = {"xdg-open", endereco.c_str(), nullptr};
  plataforma::executar_e_esperar(argumentos);
}

constexpr std::string_view uso =
    "uso: quorvel-servir [DIR]\n"
    "Serve o export do web em DIR (sem DIR, o de QUORVEL_WEB_DIR) em http://127.0.0.1:47563,\n"
    "com a chave de instalação do app.\n"
    "  -h, --help  mostra esta ajuda\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> argumentos(argv + 1, argv + argc);
  if (argumentos.size() == 1 && (argumentos[0] == "-h" || argumentos[0] == "--help")) {
    std::cout << uso;
    return 0;
  }
  // Opção desconhecida ou argumento a mais: o uso, e 2 (erro de uso, como as ferramentas
  // de linha de comando). Uma pasta que começa com "-" vai como "./-pasta".
  if (argumentos.size() > 1 || (argumentos.size() == 1 && argumentos[0].starts_with('-'))) {
    std::cerr << uso;
    return 2;
  }
  std::string dir;
  if (!argumentos.empty()) {
    dir = argumentos[0];
  } else if (const char* variavel = std::getenv("QUORVEL_WEB_DIR"); variavel && *variavel) {
    dir = variavel;
  } else {
    std::cerr << uso;
    return 2;
  }

  plataforma::subir_limite_de_descritores();
  auto ganchos = std::make_shared<servidor::Ganchos>();
  ganchos->ao_retorno_do_navegador = [](const std::string& consulta) {
    std::cerr << "[quorvel] retorno do navegador: " << consulta << std::endl;
  };
  ganchos->ao_pedido_de_login = abrir_no_navegador;

  // A mesma chave do app: um shell aberto depois reconhece este servidor como seu.
  auto chave =
      servidor::chave_da_instalacao(plataforma::diretorio_de_dados(quorvel::identificador),
                                    plataforma::diretorio_da_sessao(quorvel::identificador));
  auto iniciado = servidor::iniciar(dir, std::move(ganchos), chave);
  if (!iniciado && iniciado.error().tipo == IoError::Tipo::AddrInUse) {
    if (servidor::porta_e_desta_instalacao(chave, std::chrono::seconds(2))) {
      std::cerr << "[quorvel] porta " << servidor::porta
                << " ocupada por outra instância; usando o servidor existente" << std::endl;
      return 0;
    }
    std::cerr << "[quorvel] porta " << servidor::porta
              << " ocupada por outro programa; a janela não abre nessa origem" << std::endl;
    return 1;
  }
  if (!iniciado) {
    // A mensagem do sistema ("No such file or directory") não diz de que pasta se trata.
    std::cerr << "quorvel-servir: " << dir << ": " << iniciado.error().mensagem << std::endl;
    return 101;
  }
  std::cerr << "[quorvel] servindo " << dir << " em " << servidor::origem_local() << std::endl;
  for (;;) ::pause();
}
