"""O que um leitor de tela vê do app pelo AT-SPI (o caminho do Orca)."""

import json
import subprocess
from pathlib import Path

import pytest

from conftest import EXPORT_DE_EXEMPLO, PRAZO, TITULO, esperar, versao

ARVORE = Path(__file__).resolve().parent / "arvore_atspi.py"

# A página mora no processo web, com árvore AT-SPI própria; quem a pendura na janela é o
# GtkAtSpiSocket (GTK 4.14), que o WebKitGTK usa desde o 2.44. Antes disso a webview é uma folha.
GTK_MINIMO = (4, 14)
WEBKIT_MINIMO = (2, 44)

MENUS = {"Quorvel", "Editar", "Exibir", "Janela", "Ajuda"}
# A tela inicial do export de exemplo (web/), inteira: títulos, botões e links, cada um uma vez.
DA_PAGINA = {
    "heading": ["Ajuda", "Boas-vindas à Quorvel", "Relatórios", "Sua conta"],
    "button": ["Baixar CSV", "Entrar", "Imprimir relatório"],
    "link": ["Abrir relatório mensal", "Configurações", "Início", "Planilha de exemplo",
             "Quorvel, início", "Relatórios", "Site da Quorvel", "suporte@quorvel.app"],
}


# O AT-SPI novo chama de "button" o que o velho chamava de "push button".
PAPEIS_ANTIGOS = {"push button": "button"}


def nos(arvore):
    """(papel, nome) de cada nó da árvore, em profundidade."""
    yield PAPEIS_ANTIGOS.get(arvore["papel"], arvore["papel"]), arvore["nome"]
    for filho in arvore["filhos"]:
        yield from nos(filho)


def subarvores(arvore):
    yield arvore
    for filho in arvore["filhos"]:
        yield from subarvores(filho)


def iniciar_com_leitor_de_tela(ambiente):
    # Como sob o Orca: sem NO_AT_BRIDGE (o GTK 4 não o lê, mas um WebKit poderia).
    app = ambiente.iniciar_app(web=EXPORT_DE_EXEMPLO, extra={"NO_AT_BRIDGE": None})
    ambiente.esperar_janelas(1)
    return app


def janela_no_atspi(ambiente, app):
    """O nó da janela principal na árvore AT-SPI do app, ou None se ainda não está lá."""
    resultado = subprocess.run(["/usr/bin/python3", str(ARVORE), str(app.pid)],
                               env=ambiente.ambiente_base(),
                               capture_output=True, text=True, timeout=PRAZO)
    assert resultado.returncode == 0, resultado.stderr
    aplicacao = json.loads(resultado.stdout)
    if aplicacao is None:
        return None
    return next((f for f in aplicacao["filhos"]
                 if f["papel"] == "frame" and f["nome"] == TITULO), None)


def test_leitor_de_tela_ve_a_janela_e_os_menus(ambiente):
    app = iniciar_com_leitor_de_tela(ambiente)
    janela = esperar(lambda: janela_no_atspi(ambiente, app), PRAZO,
                     "a janela principal não apareceu no AT-SPI")
    itens = {nome for papel, nome in nos(janela) if papel == "menu item"}
    assert MENUS <= itens


def test_leitor_de_tela_ve_o_conteudo_da_pagina(ambiente):
    gtk, texto_gtk = versao("gtk4")
    webkit, texto_webkit = versao("webkitgtk-6.0")
    if gtk < GTK_MINIMO or webkit < WEBKIT_MINIMO:
        pytest.skip(f"GTK {texto_gtk} + WebKitGTK {texto_webkit}: a árvore AT-SPI da página só "
                    "entra na da janela com GTK >= 4.14 e WebKitGTK >= 2.44 (ver README, "
                    "Leitores de tela)")
    app = iniciar_com_leitor_de_tela(ambiente)
    ultima = {}

    def pagina_completa():
        janela = janela_no_atspi(ambiente, app)
        documento = next((n for n in subarvores(janela) if n["papel"] == "document web" and
                          n["nome"] == TITULO), None) if janela else None
        vistos = list(nos(documento)) if documento else []
        ultima["da_pagina"] = {papel: sorted(n for p, n in vistos if p == papel)
                               for papel in DA_PAGINA}
        ultima["vistos"] = vistos
        return ultima["da_pagina"] == DA_PAGINA

    esperar(pagina_completa, PRAZO,
            lambda: f"títulos, botões e links da página na árvore da janela: {ultima['da_pagina']}"
                    f" (nós do documento: {ultima['vistos']})",
            intervalo=0.5)
