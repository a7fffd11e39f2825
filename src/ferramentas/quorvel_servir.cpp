// quorvel-servir [DIR]: serve um export do web com o mesmo servidor e a mesma chave de
// instalação do app, para conferir o export num navegador qualquer e para os benchmarks.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "plataforma/limite_de_descritores.hpp"
#include "plataforma/processo.hpp"
#include "plataforma/xdg.hpp"
#include "servidor/constantes.hpp"
#include "servidor/servidor.hpp"
#include "shell/chave.hpp"
#include "shell/identidade.hpp"

namespace {

// Entrega o endereço ao navegador padrão do desktop e espera o xdg-open aceitar ou recusar. O
// xdg-open (e o navegador) começam como um programa novo, sem copiar este processo.
void abrir_no_navegador(const std::string& endereco) {
  const char* argumentos[] = {"xdg-open", endereco.c_str(), nullptr};
  plataforma::executar_e_esperar(argumentos);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  if (argc > 1) {
    dir = argv[1];
  } else if (const char* variavel = std::getenv("QUORVEL_WEB_DIR"); variavel && *variavel) {
    dir = variavel;
  } else {
    std::cerr << "uso: quorvel-servir [DIR]   (sem DIR, usa QUORVEL_WEB_DIR)\n";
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
      quorvel::chave_da_instalacao(plataforma::diretorio_de_dados(quorvel::identificador),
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
    std::cerr << iniciado.error().mensagem << std::endl;
    return 101;
  }
  std::cerr << "[quorvel] servindo " << dir << " em " << servidor::origem_local() << std::endl;
  for (;;) ::pause();
}
