#include "shell/inicio.hpp"

int main() {
  quorvel::run();
}
