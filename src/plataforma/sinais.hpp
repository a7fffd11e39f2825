#pragma once

// Para o filho de um fork, antes do exec: o programa lançado começa sem a máscara de sinais de
// quem o lançou e com todos os sinais na ação padrão. Direto nas chamadas do kernel: os
// invólucros da glibc recusam mexer nos dois sinais que ela reserva para si (32 e 33), e uma
// ação "ignorar" herdada neles passaria pelo exec. Só chamadas seguras entre fork e exec.

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plataforma {

inline void restaurar_sinais_no_filho() {
  // Primeiro as ações, depois a máscara: com os sinais ainda bloqueados, nenhum chega a um
  // tratador herdado no meio da troca (o filho que divide a memória com o pai depende disso).
  // sigset_t e sigaction do kernel (não os da glibc): 64 sinais numa palavra de 8 bytes.
  struct {
    void (*acao)(int);
    unsigned long opcoes;
    void (*restaurador)();
    unsigned long mascara;
  } padrao{SIG_DFL, 0, nullptr, 0};
  for (int sinal = 1; sinal <= 64; ++sinal) {
    if (sinal != SIGKILL && sinal != SIGSTOP) {
      ::syscall(SYS_rt_sigaction, sinal, &padrao, nullptr, sizeof padrao.mascara);
    }
  }
  unsigned long vazio = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &vazio, nullptr, sizeof vazio);
}

}  // namespace plataforma
