"""Escreve em JSON a árvore AT-SPI do app de pid argv[1], como um leitor de tela a vê.

Roda num processo à parte: o Atspi guarda o barramento da primeira conexão, e cada teste tem o
seu barramento de sessão. Sem o app no barramento ainda, escreve null.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PROFUNDIDADE = 40  # contra ciclos numa árvore quebrada


def no(acessivel, nivel=0):
    filhos = []
    if nivel < PROFUNDIDADE:
        for i in range(acessivel.get_child_count()):
            filho = acessivel.get_child_at_index(i)
            if filho is not None:
                filhos.append(no(filho, nivel + 1))
    return {"papel": acessivel.get_role_name(), "nome": acessivel.get_name() or "",
            "filhos": filhos}


def main():
    pid = int(sys.argv[1])
    Atspi.init()
    mesa = Atspi.get_desktop(0)
    for i in range(mesa.get_child_count()):
        app = mesa.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                json.dump(no(app), sys.stdout)
                return
        except GLib.Error:
            continue  # aplicação que saiu no meio da leitura
    json.dump(None, sys.stdout)


main()
