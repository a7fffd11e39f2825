"""Programas lançados pelo app e pelo quorvel-servir (o navegador do login) começam como um
programa novo: sem sinais bloqueados nem ignorados herdados da thread de trabalho que os lançou,
com o limite de descritores com que o app começou (o app sobe o dele), e com o ambiente do
usuário, sem as variáveis que o app pôs para si."""

import os
import sys
import urllib.request
from pathlib import Path

import pytest

from conftest import (EXECUTAVEL, ORIGEM, PRAZO, PREFIXO_DE_LOGIN, esperar, processos_com_marca,
                      versao)

# O app e o quorvel-servir rodam sob um pai que deixou sinais ignorados e bloqueados, e com o
# limite suave de descritores baixo: os sinais não podem chegar ao programa que eles lançam, e o
# limite volta ao de antes nele.
LIMITE_SUAVE = 512
COM_SINAIS_IGNORADOS = ["prlimit", f"--nofile={LIMITE_SUAVE}:", sys.executable,
                        str(Path(__file__).resolve().parent / "com_sinais_ignorados.py")]

# O shell do script anota os sinais com que nasceu, lendo o próprio status só com comandos
# internos: o sh bloqueia tudo enquanto cria um filho, e um grep lendo o status do pai nesse
# instante veria a máscara cheia.
ANOTAR_SINAIS = (
    'while read -r nome valor; do case "$nome" in SigBlk:|SigIgn:) echo "$nome\t$valor";; esac; '
    'done < /proc/$$/status > "{saida}.tmp"\n'
    'echo "NOFILE:\t$(ulimit -n)" >> "{saida}.tmp"\n'
    'mv "{saida}.tmp" "{saida}"\n')
SEM_SINAIS = ["SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000",
              f"NOFILE:\t{LIMITE_SUAVE}"]


def limite_de_descritores(pid):
    """(suave, rígido) de descritores abertos do processo."""
    with open(f"/proc/{pid}/limits") as arquivo:
        for linha in arquivo:
            if linha.startswith("Max open files"):
                suave, rigido = linha.split()[3:5]
                return int(suave), int(rigido)
    raise AssertionError("sem 'Max open files' em /proc/{pid}/limits")


def pedir_login(endereco):
    """O pedido de login como o webview do app o faz."""
    pedido = urllib.request.Request(
        f"{ORIGEM}/__quorvel/abrir-login", data=endereco.encode(), method="POST",
        headers={"Origin": ORIGEM, "User-Agent": "Mozilla/5.0 QuorvelDesktop/0.1.0"})
    abridor = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with abridor.open(pedido, timeout=PRAZO) as resposta:
        return resposta.status


def test_navegador_do_login_no_app_nasce_sem_sinais_herdados(ambiente, export_de_teste):
    saida = ambiente.raiz / "sinais-do-navegador"
    ambiente.trocar_programa_padrao("x-scheme-handler/https", "navegador-de-sinais",
                                    ANOTAR_SINAIS.format(saida=saida))
    # A página pede o login ao carregar.
    app = ambiente.iniciar_app(web=export_de_teste,
                               comando=COM_SINAIS_IGNORADOS + [str(EXECUTAVEL)])
    esperar(saida.exists, PRAZO, "o navegador não foi lançado")
    assert saida.read_text().splitlines() == SEM_SINAIS
    suave, rigido = limite_de_descritores(app.pid)
    assert suave == rigido


def test_xdg_open_do_quorvel_servir_nasce_sem_sinais_herdados(ambiente, export_de_teste):
    servir = os.environ.get("QUORVEL_SERVIR", str(EXECUTAVEL.parent / "quorvel-servir"))
    bin_falso = ambiente.raiz / "bin"
    bin_falso.mkdir()
    saida = ambiente.raiz / "sinais-do-xdg-open"
    xdg_open = bin_falso / "xdg-open"
    xdg_open.write_text("#!/bin/sh\n" + ANOTAR_SINAIS.format(saida=saida))
    xdg_open.chmod(0o755)
    ambiente.caminho_extra = str(bin_falso)
    app = ambiente.iniciar_app(web=export_de_teste,
                               comando=COM_SINAIS_IGNORADOS + [servir, str(export_de_teste)])
    app.esperar_linha("[quorvel] servindo")
    # Pedidos antes: cada trabalhador já respondeu alguma coisa (e bloqueou o que bloqueia).
    abridor = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    for _ in range(20):
        with abridor.open(f"{ORIGEM}/", timeout=PRAZO) as resposta:
            resposta.read()
    assert pedir_login(PREFIXO_DE_LOGIN + "sinais=1") == 204
    esperar(saida.exists, PRAZO, lambda: f"o xdg-open não foi lançado: {app.saida()}")
    assert saida.read_text().splitlines() == SEM_SINAIS
    suave, rigido = limite_de_descritores(app.pid)
    assert suave == rigido


# Variáveis que o app põe para si nesta máquina sem GPU (caminho de desenho sem GL): o GL do GTK
# se desliga pelo GDK_DEBUG até o GTK 4.14 e pelo GDK_DISABLE do 4.16 em diante.
GL_DO_GDK = "GDK_DISABLE" if versao("gtk4")[0] >= (4, 16) else "GDK_DEBUG"
DO_APP = (GL_DO_GDK, "GSK_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE",
          "WEBKIT_DISABLE_DMABUF_RENDERER")


def _ambiente_de(pid):
    with open(f"/proc/{pid}/environ", "rb") as arquivo:
        return dict(item.decode().split("=", 1) for item in arquivo.read().split(b"\0") if item)


def _comando_de(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as arquivo:
        return arquivo.read().split(b"\0")[0].decode()


@pytest.mark.parametrize("do_usuario", [{}, {"GSK_RENDERER": "ngl"}])
def test_navegador_do_login_recebe_o_ambiente_do_usuario_sem_o_do_app(ambiente, export_de_teste,
                                                                      do_usuario):
    saida = ambiente.raiz / "ambiente-do-navegador"
    ambiente.trocar_programa_padrao("x-scheme-handler/https", "navegador-de-ambiente",
                                    f'env > "{saida}.tmp"\nmv "{saida}.tmp" "{saida}"\n')
    ambiente.iniciar_app(web=export_de_teste, extra=do_usuario)
    esperar(saida.exists, PRAZO, "o navegador não foi lançado")
    navegador = dict(linha.split("=", 1) for linha in saida.read_text().splitlines()
                     if "=" in linha)
    for variavel in DO_APP + ("GDK_DEBUG", "GDK_DISABLE"):
        assert navegador.get(variavel) == do_usuario.get(variavel), variavel
    if not do_usuario:
        # O processo da página, lançado pelo motor, leva o ambiente do app: a prova de que o
        # app definiu as variáveis que o navegador não recebeu.
        [pagina] = [pid for pid in processos_com_marca(ambiente.marca)
                    if _comando_de(pid).endswith("WebKitWebProcess")][:1]
        do_processo = _ambiente_de(pagina)
        assert set(DO_APP) <= set(do_processo)
        # Só a variável que este GTK entende: a outra ele reclamaria no stderr.
        assert not ({"GDK_DEBUG", "GDK_DISABLE"} - {GL_DO_GDK}) & set(do_processo)
