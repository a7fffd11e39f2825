#include "lib/inicio.hpp"

int main() {
  quorvel::run();
}
