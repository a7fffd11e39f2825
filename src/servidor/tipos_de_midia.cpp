#include "servidor/tipos_de_midia.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "servidor/texto.hpp"

namespace servidor {

namespace {

struct Linha {
  std::string_view extensao;
  std::string_view tipo;
};

constexpr Linha tabela[] = {
#include "servidor/tipos_de_midia_tabela.inc"
};

static_assert(std::ranges::is_sorted(tabela, {}, &Linha::extensao));

// Extensões maiores que isso não estão na tabela; evita alocar para normalizar a caixa.
constexpr std::size_t maior_extensao = 32;

bool leva_charset(std::string_view tipo) {
  auto barra = tipo.find('/');
  auto principal = tipo.substr(0, barra);
  auto subtipo = tipo.substr(barra + 1);
  subtipo = subtipo.substr(0, subtipo.find('+'));
  return principal == "text" || subtipo == "javascript" || subtipo == "json";
}

const Linha* procurar(std::string_view extensao) {
  if (extensao.empty() || extensao.size() > maior_extensao) return nullptr;
  std::array<char, maior_extensao> minusculas{};
  std::ranges::transform(extensao, minusculas.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  std::string_view chave(minusculas.data(), extensao.size());
  auto linha = std::ranges::lower_bound(tabela, chave, {}, &Linha::extensao);
  if (linha == std::end(tabela) || linha->extensao != chave) return nullptr;
  return linha;
}

// O valor de Content-Type de cada linha, com o charset quando cabe: feito uma vez, e cada
// resposta só aponta para ele.
const std::vector<std::string>& valores_de_conteudo() {
  static const std::vector<std::string> valores = [] {
    std::vector<std::string> todos;
    todos.reserve(std::size(tabela));
    for (const auto& linha : tabela) {
      std::string valor(linha.tipo);
      if (leva_charset(linha.tipo)) valor += "; charset=utf-8";
      todos.push_back(std::move(valor));
    }
    return todos;
  }();
  return valores;
}

}  // namespace

std::string_view tipo_de_midia(std::string_view extensao) {
  const Linha* linha = procurar(extensao);
  return linha ? linha->tipo : tipo_generico;
}

std::string_view tipo_de_conteudo(std::string_view caminho) {
  auto nome = caminho.substr(caminho.rfind('/') + 1);
  auto ponto = nome.rfind('.');
  // Sem ".", ou só com o "." inicial de um nome oculto: não há extensão.
  if (ponto == std::string_view::npos || ponto == 0) return tipo_generico;
  auto extensao = nome.substr(ponto + 1);
  const Linha* linha = utf8_valido(extensao) ? procurar(extensao) : nullptr;
  if (!linha) return tipo_generico;
  return valores_de_conteudo()[static_cast<std::size_t>(linha - std::begin(tabela))];
}

}  // namespace servidor
