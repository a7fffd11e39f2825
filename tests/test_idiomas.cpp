#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/idiomas.hpp"

namespace {

struct Caso {
  quorvel::Locale locale;
  std::vector<std::string> esperados;
};

TEST(IdiomasDaOrtografia, DoLocaleDoUsuarioComPtBrNaFalta) {
  const Caso casos[] = {
      {{.lang = "pt_BR.UTF-8"}, {"pt_BR"}},
      {{.lang = "de_DE.UTF-8@euro"}, {"de_DE"}},
      // LC_ALL vale sobre LC_MESSAGES, que vale sobre LANG.
      {{.lc_all = "en_US.UTF-8", .lc_messages = "fr_FR", .lang = "pt_BR"}, {"en_US"}},
      {{.lc_messages = "fr_FR.UTF-8", .lang = "pt_BR"}, {"fr_FR"}},
      // LANGUAGE é uma lista em ordem de preferência, sem repetir o do locale.
      {{.language = "pt_BR:en_US:en", .lang = "en_US.UTF-8"}, {"pt_BR", "en_US", "en"}},
      {{.language = "es::pt_BR:", .lang = "pt_BR.UTF-8"}, {"es", "pt_BR"}},
      // Com o locale C, o LANGUAGE não vale (como no gettext).
      {{.language = "de_DE", .lang = "C.UTF-8"}, {"pt_BR"}},
      {{.language = "de_DE"}, {"pt_BR"}},
      // Nada reconhecido: pt_BR.
      {{}, {"pt_BR"}},
      {{.lang = "POSIX"}, {"pt_BR"}},
      {{.lang = "C"}, {"pt_BR"}},
      {{.lang = "pt_br.UTF-8"}, {"pt_BR"}},
      {{.lang = "../../etc"}, {"pt_BR"}},
      {{.lang = "Portuguese_Brazil.1252"}, {"pt_BR"}},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(quorvel::idiomas_da_ortografia(caso.locale), caso.esperados)
        << "LANGUAGE=" << caso.locale.language << " LC_ALL=" << caso.locale.lc_all
        << " LC_MESSAGES=" << caso.locale.lc_messages << " LANG=" << caso.locale.lang;
  }
}

}  // namespace
