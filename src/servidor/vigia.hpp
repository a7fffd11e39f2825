#pragma once

// Vigia (inotify) de tudo que decide o que um caminho do export abre: cada pasta do export e as
// pastas acima da raiz (nestas, só o nome que leva até ela). Mudanças de nome, criações, remoções
// e permissões contam. Nos arquivos guardados abertos, vigiados um a um, conta também a escrita
// e o tamanho, feitos por qualquer nome deles (um link físico fora do export). Uma mudança fica
// na fila do kernel antes de a chamada que a fez voltar: quem lê a fila depois de um pedido
// chegar vê tudo que aconteceu antes dele.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace servidor {

class Vigia {
 public:
  // Nada se o sistema não dá uma vigia (sem inotify, limite de instâncias).
  static std::unique_ptr<Vigia> criar(std::filesystem::path raiz);
  ~Vigia();
  Vigia(const Vigia&) = delete;
  Vigia& operator=(const Vigia&) = delete;

  // Lê, sem bloquear, o que chegou. Verdadeiro se algo pode ter mudado o que um caminho abre.
  // Quem chama segura a trava de quem usa a vigia: ler e agir sobre o lido são um passo só.
  bool ler();
  // Vigia o próprio arquivo aberto em fd, por qualquer nome dele: escrita, tamanho, permissão,
  // links. Falso se não deu (sem /proc, limite de vigias): o descritor não pode ficar guardado.
  bool vigiar_arquivo(int fd);
  // Os guardados foram soltos: as vigias de arquivo saem (as retiradas não contam como mudança).
  void soltar_arquivos();
  // Toda pasta que decide um caminho está vigiada. Falso (pasta sem leitura, limite de vigias,
  // sistema de arquivos de rede ou FUSE) até uma mudança refazer tudo com sucesso.
  bool inteira() const { return inteira_ && !quebrada_; }
  // Para esperar eventos com poll(); só ler() os consome.
  int descritor() const { return fd_; }
  // A vigia parou (erro na leitura, export grande demais): nada do que ela disser vale mais.
  bool quebrada() const { return quebrada_; }

 private:
  Vigia(int fd, std::filesystem::path raiz) : fd_(fd), raiz_(std::move(raiz)) {}
  struct Pasta {
    std::string proximo;  // nas pastas acima da raiz: o nome do caminho até ela; vazio dentro
    bool acima = false;
  };
  void refazer();
  bool vigiar(const std::filesystem::path& pasta, Pasta dados,
              std::unordered_map<int, Pasta>& novas);

  // Mais pastas que isso no export: a vigia desiste (e nenhum descritor fica guardado).
  static constexpr std::size_t maximo_de_pastas = 4096;
  // Vigias de arquivo ao mesmo tempo (mais que os guardados: uma entrada esquecida sozinha deixa
  // a dela até a próxima mudança soltar todas).
  static constexpr std::size_t maximo_de_arquivos = 512;

  int fd_;
  std::filesystem::path raiz_;
  std::unordered_map<int, Pasta> pastas_;  // por descritor de vigia
  std::unordered_set<int> arquivos_;       // descritores de vigia dos arquivos guardados
  bool inteira_ = false;
  bool quebrada_ = false;
};

}  // namespace servidor
