#include "plataforma/processo.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

#include "plataforma/limite_de_descritores.hpp"
#include "plataforma/sinais.hpp"

namespace plataforma {

namespace {

// O exec com o PATH só usa a pilha (nada de malloc, que no filho mexeria no heap do pai).
constexpr std::size_t pilha_do_filho = 64 * 1024;

int no_filho(void* dados) {
  auto argumentos = static_cast<const char* const*>(dados);
  // Chega com todos os sinais bloqueados: nenhum tratador do pai roda aqui, na memória dele.
  restaurar_sinais_no_filho();
  restaurar_limite_de_descritores_no_filho();
  ::execvp(argumentos[0], const_cast<char* const*>(argumentos));
  ::_exit(127);
}

}  // namespace

std::optional<int> executar_e_esperar(const char* const argumentos[]) {
  auto pilha = std::make_unique<std::byte[]>(pilha_do_filho);
  // Pelas chamadas do kernel: a máscara inteira, com os dois sinais que a glibc reserva.
  unsigned long todos = ~0UL;
  unsigned long antes = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &todos, &antes, sizeof todos);
  pid_t pid = ::clone(no_filho, pilha.get() + pilha_do_filho, CLONE_VM | CLONE_VFORK | SIGCHLD,
                      const_cast<char**>(argumentos));
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &antes, nullptr, sizeof antes);
  if (pid < 0) return std::nullopt;
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return estado;
}

}  // namespace plataforma
