"""Tela cheia é tela cheia: com F11 ou com o requestFullscreen() da página, a página ocupa a tela
inteira (sem a barra de menus nem a de busca); Esc ou F11 voltam; uma janela maximizada continua
maximizada depois, e é lembrada assim."""

import pytest

from conftest import AVISAR_NUMERADO, PRAZO, avisos_da_pagina, esperar
from test_estado_da_janela import MAXIMIZADA, arquivo_de_estado, estado_no_x11

TELA = (1600, 1000)

# A página avisa o tamanho dela a cada mudança; "f" pede tela cheia pelo requestFullscreen.
PAGINA = """<!doctype html><title>Quorvel</title>
<style>html, body {{ margin: 0; height: 100%; background: #1e7b34; }}</style>
<script>
{avisar}
const tamanho = () => avisar("tamanho:" + innerWidth + "x" + innerHeight);
addEventListener("resize", tamanho);
addEventListener("keydown", (evento) => {{
  if (evento.key === "f") document.documentElement.requestFullscreen();
}});
addEventListener("load", () => {{ avisar("pronto"); tamanho(); }});
</script>"""


def tamanho(ambiente):
    ultimo = next((a for a in reversed(avisos_da_pagina(ambiente)) if a.startswith("tamanho:")),
                  "tamanho:0x0")
    return tuple(int(n) for n in ultimo.removeprefix("tamanho:").split("x"))


def esperar_tamanho(ambiente, condicao, descricao):
    esperar(lambda: condicao(tamanho(ambiente)), PRAZO,
            lambda: f"página com {tamanho(ambiente)}, esperava {descricao}")


def abrir(ambiente, tmp_path, *opcoes_do_gerenciador):
    export = tmp_path / "export_tela_cheia"
    export.mkdir()
    (export / "index.html").write_text(PAGINA.format(avisar=AVISAR_NUMERADO))
    ambiente.iniciar_gerenciador_de_janelas(*opcoes_do_gerenciador)
    app = ambiente.iniciar_app(web=export)
    [janela] = ambiente.esperar_janelas(1)
    esperar(lambda: "pronto" in avisos_da_pagina(ambiente), PRAZO,
            lambda: f"avisos: {avisos_da_pagina(ambiente)}")
    ambiente.xdotool("windowfocus", "--sync", janela)
    return app, janela


def teclar(ambiente, janela, tecla):
    ambiente.xdotool("windowfocus", "--sync", janela)
    ambiente.xdotool("key", tecla)


@pytest.mark.parametrize("entrar,sair", [("F11", "F11"), ("F11", "Escape"), ("f", "Escape")])
def test_tela_cheia_e_a_tela_inteira(ambiente, tmp_path, entrar, sair):
    _, janela = abrir(ambiente, tmp_path)
    esperar_tamanho(ambiente, lambda t: t[1] > 0, "a página")
    antes = tamanho(ambiente)
    teclar(ambiente, janela, entrar)
    esperar_tamanho(ambiente, lambda t: t == TELA, f"a tela, {TELA}")
    teclar(ambiente, janela, sair)
    esperar_tamanho(ambiente, lambda t: t == antes, f"o de antes, {antes}")
    assert "_NET_WM_STATE_FULLSCREEN" not in estado_no_x11(ambiente, janela)


# Um gerenciador que mantém o maximizado durante a tela cheia, e um que o tira.
@pytest.mark.parametrize("opcoes", [(), ("--tira-maximizada",)], ids=["mantem", "tira"])
def test_maximizada_continua_maximizada_depois_da_tela_cheia(ambiente, tmp_path, opcoes):
    arquivo = arquivo_de_estado(ambiente)
    arquivo.parent.mkdir(parents=True)
    arquivo.write_text("largura=1100\naltura=700\nmaximizada=true\nzoom=1\n")
    app, janela = abrir(ambiente, tmp_path, *opcoes)
    esperar(lambda: set(MAXIMIZADA) <= set(estado_no_x11(ambiente, janela)), PRAZO,
            "a janela não nasceu maximizada")
    teclar(ambiente, janela, "F11")
    esperar_tamanho(ambiente, lambda t: t == TELA, f"a tela, {TELA}")
    teclar(ambiente, janela, "F11")
    esperar_tamanho(ambiente, lambda t: t[1] < TELA[1], "a página com a barra de volta")
    esperar(lambda: set(MAXIMIZADA) <= set(estado_no_x11(ambiente, janela)), PRAZO,
            lambda: f"a janela saiu da tela cheia sem o maximizado: {estado_no_x11(ambiente, janela)}")
    # Fechada em tela cheia, a janela é lembrada maximizada.
    teclar(ambiente, janela, "F11")
    esperar_tamanho(ambiente, lambda t: t == TELA, f"a tela, {TELA}")
    arquivo.unlink()
    teclar(ambiente, janela, "ctrl+w")
    assert app.esperar_fim() == 0, app.saida()
    assert "maximizada=true" in arquivo.read_text()
