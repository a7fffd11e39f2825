// A correção ortográfica, do contexto web, para todas as janelas. Os dicionários (hunspell)
// custam uns 300 ms de processador e dezenas de MiB: nada disso vem antes de o usuário teclar,
// e nada disso roda na thread da interface, onde cada tecla e cada clique esperariam.

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plataforma/gtk/interno.hpp"

namespace plataforma::gtk {

namespace {

// Os idiomas, até a primeira tecla do app (só a thread principal mexe).
std::vector<std::string>& idiomas_pendentes() {
  static std::vector<std::string> idiomas;
  return idiomas;
}

// A troca de idiomas do WebKitGTK só monta os dicionários do corretor dele, que ninguém lê
// enquanto a correção está desligada: ela roda numa thread, e a correção só liga depois, na
// thread principal.
void carregar(std::vector<std::string> idiomas) {
  auto* contexto = webkit_web_context_get_default();
  std::thread([contexto, idiomas = std::move(idiomas)] {
    std::vector<const char*> nomes;
    for (const auto& idioma : idiomas) nomes.push_back(idioma.c_str());
    nomes.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(contexto, nomes.data());
    postar([contexto] { webkit_web_context_set_spell_checking_enabled(contexto, TRUE); });
  }).detach();
}

}  // namespace

void guardar_idiomas_da_ortografia(const std::vector<std::string>& idiomas) {
  idiomas_pendentes() = idiomas;
}

void ligar_ortografia(const std::shared_ptr<Janela::Nativa>& nativa) {
  // Só observa: a tecla segue para a página na hora.
  auto* teclas = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(teclas, GTK_PHASE_CAPTURE);
  Sinal<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>::conectar(
      teclas, "key-pressed", [](GtkEventControllerKey*, guint, guint, GdkModifierType) {
        if (!idiomas_pendentes().empty()) carregar(std::exchange(idiomas_pendentes(), {}));
        return gboolean{FALSE};
      });
  gtk_widget_add_controller(GTK_WIDGET(nativa->janela.get()), teclas);
}

}  // namespace plataforma::gtk
