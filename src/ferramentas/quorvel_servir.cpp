// quorvel-servir [DIR]: serve um export do web com o mesmo servidor do app, para conferir o
// export num navegador qualquer e para os benchmarks.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "servidor/constantes.hpp"
#include "servidor/servidor.hpp"

namespace {

// Chave aleatória desta execução (o app usa a chave da instalação).
servidor::Instancia chave_aleatoria() {
  std::array<std::uint64_t, 2> palavras{};
  std::ifstream aleatorio("/dev/urandom", std::ios::binary);
  aleatorio.read(reinterpret_cast<char*>(palavras.data()), sizeof palavras);
  return {palavras[0], palavras[1]};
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

  auto ganchos = std::make_shared<servidor::Ganchos>();
  ganchos->ao_retorno_do_navegador = [](const std::string& consulta) {
    std::cerr << "[quorvel] retorno do navegador: " << consulta << '\n';
  };
  ganchos->ao_pedido_de_login = [](const std::string& endereco) {
    std::cerr << "[quorvel] pedido de login: " << endereco << '\n';
  };

  if (auto iniciado = servidor::iniciar(dir, std::move(ganchos), chave_aleatoria()); !iniciado) {
    std::cerr << iniciado.error().mensagem << '\n';
    return 101;
  }
  std::cerr << "[quorvel] servindo " << dir << " em " << servidor::origem_local() << std::endl;
  for (;;) pause();
}
