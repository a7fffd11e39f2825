#include "shell/estado_da_janela.hpp"

#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

#include "servidor/texto.hpp"

namespace quorvel {

namespace {

using plataforma::EstadoDeJanela;

// Acima disto o número não é o tamanho de uma janela de verdade (o X11 guarda lados em 16 bits
// com sinal): é lixo, e o arquivo inteiro fica de fora.
constexpr int maior_lado = 32767;
constexpr double menor_zoom = std::begin(plataforma::niveis_de_zoom)[0];
constexpr double maior_zoom = std::end(plataforma::niveis_de_zoom)[-1];

template <class Numero>
std::optional<Numero> numero(std::string_view texto) {
  Numero valor{};
  auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (erro != std::errc{} || fim != texto.data() + texto.size()) return std::nullopt;
  return valor;
}

std::optional<bool> booleano(std::string_view texto) {
  if (texto == "true") return true;
  if (texto == "false") return false;
  return std::nullopt;
}

// Tudo ou nada: um arquivo com uma chave que falta, repetida ou com valor sem sentido não diz
// como a janela estava, e meia janela lembrada (a largura de um, a altura do padrão) seria pior
// que o padrão.
std::optional<EstadoDeJanela> ler(std::string_view texto) {
  // Um arquivo cortado no meio de uma linha não termina numa quebra de linha.
  if (texto.empty() || texto.back() != '\n') return std::nullopt;
  std::optional<int> largura;
  std::optional<int> altura;
  std::optional<bool> maximizada;
  std::optional<double> zoom;
  auto guardar = [](auto& campo, auto valor) {
    if (campo || !valor) return false;
    campo = valor;
    return true;
  };
  while (!texto.empty()) {
    auto quebra = texto.find('\n');
    auto linha = servidor::aparar(texto.substr(0, quebra));
    texto.remove_prefix(quebra + 1);
    if (linha.empty() || linha.front() == '#') continue;
    auto igual = linha.find('=');
    if (igual == std::string_view::npos) return std::nullopt;
    auto chave = servidor::aparar(linha.substr(0, igual));
    auto valor = servidor::aparar(linha.substr(igual + 1));
    bool aceito = true;
    if (chave == "largura") {
      aceito = guardar(largura, numero<int>(valor));
    } else if (chave == "altura") {
      aceito = guardar(altura, numero<int>(valor));
    } else if (chave == "maximizada") {
      aceito = guardar(maximizada, booleano(valor));
    } else if (chave == "zoom") {
      aceito = guardar(zoom, numero<double>(valor));
    }
    // Outras chaves (de uma versão mais nova) ficam de fora, sem estragar as conhecidas.
    if (!aceito) return std::nullopt;
  }
  if (!largura || !altura || !maximizada || !zoom) return std::nullopt;
  auto lado_valido = [](int lado) { return lado > 0 && lado <= maior_lado; };
  if (!lado_valido(*largura) || !lado_valido(*altura)) return std::nullopt;
  if (!std::isfinite(*zoom) || *zoom < menor_zoom || *zoom > maior_zoom) return std::nullopt;
  return EstadoDeJanela{{*largura, *altura}, *maximizada, *zoom};
}

}  // namespace

EstadoDeJanela estado_inicial(std::optional<std::string_view> texto) {
  return (texto ? ler(*texto) : std::nullopt).value_or(EstadoDeJanela{pagina_padrao});
}

std::string texto_do_estado(const EstadoDeJanela& estado) {
  // A forma mais curta que volta ao mesmo número, sem depender da localidade.
  char zoom[32];
  auto fim = std::to_chars(std::begin(zoom), std::end(zoom), estado.zoom).ptr;
  return "largura=" + std::to_string(estado.pagina.largura) +
         "\naltura=" + std::to_string(estado.pagina.altura) +
         "\nmaximizada=" + (estado.maximizada ? "true" : "false") +
         "\nzoom=" + std::string(std::begin(zoom), fim) + "\n";
}

}  // namespace quorvel
