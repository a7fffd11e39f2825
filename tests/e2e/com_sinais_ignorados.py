"""Executa o comando com sinais ignorados e bloqueados, como um processo pai descuidado deixaria:
SIGPIPE e os dois sinais internos da glibc (32 e 33) ignorados, SIGUSR1 bloqueado. Pelas chamadas
do kernel, porque a glibc recusa mexer em 32 e 33.

Uso: com_sinais_ignorados.py PROGRAMA [ARGUMENTOS...]
"""

import ctypes
import os
import signal
import sys

SYS_RT_SIGACTION = 13  # x86_64
SIG_IGN = 1


class AcaoDoKernel(ctypes.Structure):
    _fields_ = [("acao", ctypes.c_void_p), ("opcoes", ctypes.c_ulong),
                ("restaurador", ctypes.c_void_p), ("mascara", ctypes.c_ulong)]


def main():
    libc = ctypes.CDLL(None, use_errno=True)
    ignorar = AcaoDoKernel(SIG_IGN, 0, None, 0)
    for sinal in (signal.SIGPIPE, 32, 33):
        if libc.syscall(SYS_RT_SIGACTION, int(sinal), ctypes.byref(ignorar), None, 8) != 0:
            sys.exit(f"rt_sigaction({int(sinal)}) falhou: {os.strerror(ctypes.get_errno())}")
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
    os.execvp(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    main()
