#pragma once

// Dono de referências GObject e conexão de sinais com tipo conferido.

#include <glib-object.h>

#include <memory>
#include <utility>
#include <vector>

namespace plataforma::gtk {

// Uma referência de GObject com dono: solta no destrutor.
template <class T>
class Objeto {
 public:
  Objeto() = default;
  // Assume uma referência que já é nossa (retorno "transfer full").
  static Objeto adotar(T* ponteiro) {
    Objeto objeto;
    objeto.ponteiro_ = ponteiro;
    return objeto;
  }
  // Toma uma referência nova de um objeto emprestado.
  static Objeto referenciar(T* ponteiro) {
    if (ponteiro) g_object_ref(ponteiro);
    return adotar(ponteiro);
  }
  Objeto(const Objeto& outro) : ponteiro_(outro.ponteiro_) {
    if (ponteiro_) g_object_ref(ponteiro_);
  }
  Objeto(Objeto&& outro) noexcept : ponteiro_(std::exchange(outro.ponteiro_, nullptr)) {}
  Objeto& operator=(Objeto outro) noexcept {
    std::swap(ponteiro_, outro.ponteiro_);
    return *this;
  }
  ~Objeto() {
    if (ponteiro_) g_object_unref(ponteiro_);
  }

  T* get() const { return ponteiro_; }
  explicit operator bool() const { return ponteiro_ != nullptr; }

 private:
  T* ponteiro_ = nullptr;
};

// Referência fraca e copiável: não segura o objeto; depois que ele se vai, obter() dá vazio.
// Para closures que vivem presas ao próprio objeto (ou a quem ele segura), onde uma referência
// forte formaria um ciclo.
template <class T>
class Fraco {
 public:
  explicit Fraco(T* objeto) : caixa_(std::make_shared<Caixa>(objeto)) {}
  Objeto<T> obter() const {
    return Objeto<T>::adotar(static_cast<T*>(g_weak_ref_get(&caixa_->referencia)));
  }

 private:
  struct Caixa {
    explicit Caixa(T* objeto) { g_weak_ref_init(&referencia, objeto); }
    ~Caixa() { g_weak_ref_clear(&referencia); }
    Caixa(const Caixa&) = delete;
    Caixa& operator=(const Caixa&) = delete;
    GWeakRef referencia;
  };
  std::shared_ptr<Caixa> caixa_;
};

template <class Assinatura>
struct Sinal;

// Conecta `funcao` ao sinal com a assinatura C declarada (sem o gpointer final): o compilador
// confere a chamada, e a função é destruída junto com a conexão.
template <class Retorno, class... Argumentos>
struct Sinal<Retorno(Argumentos...)> {
  template <class Funcao>
  static gulong conectar(gpointer instancia, const char* nome, Funcao funcao) {
    auto* caixa = new Funcao(std::move(funcao));
    auto ponte = +[](Argumentos... argumentos, gpointer dados) -> Retorno {
      return (*static_cast<Funcao*>(dados))(argumentos...);
    };
    auto liberar = +[](gpointer dados, GClosure*) { delete static_cast<Funcao*>(dados); };
    return g_signal_connect_data(instancia, nome, G_CALLBACK(ponte), caixa, liberar,
                                 GConnectFlags{});
  }
};

// Conexões que se desfazem quando o dono acaba (se o objeto ainda existir).
class Conexoes {
 public:
  Conexoes() = default;
  Conexoes(const Conexoes&) = delete;
  Conexoes& operator=(const Conexoes&) = delete;
  ~Conexoes() {
    for (auto& [objeto, id] : lista_) {
      if (objeto && g_signal_handler_is_connected(objeto.get(), id)) {
        g_signal_handler_disconnect(objeto.get(), id);
      }
    }
  }

  template <class Assinatura, class Funcao>
  void conectar(gpointer instancia, const char* nome, Funcao funcao) {
    auto id = Sinal<Assinatura>::conectar(instancia, nome, std::move(funcao));
    lista_.emplace_back(Objeto<GObject>::referenciar(G_OBJECT(instancia)), id);
  }

 private:
  std::vector<std::pair<Objeto<GObject>, gulong>> lista_;
};

}  // namespace plataforma::gtk
