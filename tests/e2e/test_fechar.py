"""Nada do usuário se perde ao fechar: com mudanças não salvas a página pergunta (Ctrl+Q, Ctrl+W,
o botão de fechar do gerenciador), "Ficar" mantém a janela e o texto, "Sair" sai; os diálogos da
página saem no diálogo do app, em português."""

import re

import pytest

from conftest import AVISAR_NUMERADO, CAPTURAS, PRAZO, avisos_da_pagina, esperar

PAGINA = """<!doctype html><title>Quorvel</title>
<style>html, body {{ margin: 0; height: 100%; background: #1e7b34; }}</style>
<textarea id="texto" autofocus></textarea>
<script>
{avisar}
let mudou = false;
texto.addEventListener("input", () => {{ mudou = true; avisar("texto:" + texto.value); }});
addEventListener("beforeunload", (evento) => {{ if (mudou) evento.preventDefault(); }});
// Os diálogos da página, pedidos por tecla.
const dialogos = {{
  "1": () => avisar("alert:" + alert("Atenção")),
  "2": () => avisar("confirm:" + confirm("Apagar tudo?")),
  "3": () => avisar("prompt:" + prompt("Nome do arquivo", "relatorio")),
}};
addEventListener("keydown", (evento) => {{
  if (!dialogos[evento.key]) return;
  evento.preventDefault();  // a tecla não vai para o campo
  setTimeout(dialogos[evento.key]);
}});
// A janela voltou a ser a ativa (depois de um diálogo, ou de focar outra janela).
addEventListener("focus", () => avisar("ativa"));
avisar("pronto");
</script>"""

SAIR = re.escape("Sair da Quorvel?")  # o título, como expressão regular


def esperar_aviso(ambiente, aviso):
    esperar(lambda: aviso in avisos_da_pagina(ambiente), PRAZO,
            lambda: f"{aviso!r} não chegou; avisos: {avisos_da_pagina(ambiente)}")


def abrir(ambiente, tmp_path):
    export = tmp_path / "export_fechar"
    export.mkdir()
    (export / "index.html").write_text(PAGINA.format(avisar=AVISAR_NUMERADO))
    app = ambiente.iniciar_app(web=export)
    [janela] = ambiente.esperar_janelas(1)
    esperar_aviso(ambiente, "pronto")
    ambiente.xdotool("windowfocus", "--sync", janela)
    return app, janela


def ativar(ambiente, janela):
    """Foca a janela principal e espera a página saber que ela é a ativa."""
    antes = avisos_da_pagina(ambiente).count("ativa")
    ambiente.xdotool("windowfocus", "--sync", janela)
    esperar(lambda: avisos_da_pagina(ambiente).count("ativa") > antes, PRAZO,
            "a janela principal não voltou a ser a ativa")


def fechar(ambiente, janela, jeito):
    if jeito == "botão":
        ambiente.pedir_para_fechar(janela)
    else:
        ambiente.xdotool("windowfocus", "--sync", janela)
        ambiente.xdotool("key", jeito)


def responder(ambiente, titulo, *teclas):
    [dialogo] = ambiente.esperar_janelas(1, titulo=titulo)
    ambiente.xdotool("windowfocus", "--sync", dialogo)
    for tecla in teclas:
        ambiente.xdotool("key", tecla)
    esperar(lambda: not ambiente.janelas(titulo=titulo), PRAZO, f"{titulo!r} ficou aberto")
    return dialogo


@pytest.mark.parametrize("jeito", ["ctrl+q", "ctrl+w", "botão"])
def test_mudanca_nao_salva_pergunta_antes_de_fechar(ambiente, tmp_path, jeito):
    app, janela = abrir(ambiente, tmp_path)
    ambiente.xdotool("type", "abc")
    esperar_aviso(ambiente, "texto:abc")

    fechar(ambiente, janela, jeito)
    [dialogo] = ambiente.esperar_janelas(1, titulo=SAIR)
    assert ambiente.dona_do_dialogo(dialogo) == int(janela)
    ambiente.capturar(dialogo).salvar_png(CAPTURAS / "fechar_pergunta.png")
    # O foco começa em "Ficar": Enter fica, a janela e o texto continuam.
    responder(ambiente, SAIR, "Return")
    assert app.processo.poll() is None
    assert ambiente.janelas() == [janela]
    ativar(ambiente, janela)
    ambiente.xdotool("type", "d")
    esperar_aviso(ambiente, "texto:abcd")

    # De novo, e agora "Sair" (Tab leva a ele).
    fechar(ambiente, janela, jeito)
    responder(ambiente, SAIR, "Tab", "Return")
    assert app.esperar_fim() == 0, app.saida()


def test_sem_mudanca_fecha_na_hora(ambiente, tmp_path):
    app, janela = abrir(ambiente, tmp_path)
    fechar(ambiente, janela, "botão")
    assert app.esperar_fim() == 0, app.saida()
    assert "Sair da Quorvel?" not in ambiente.titulos()


# (tecla da página, teclas no diálogo, o que a página recebeu)
DIALOGOS = [
    ("1", ["Return"], "alert:undefined"),
    ("2", ["Return"], "confirm:false"),
    ("2", ["Tab", "Return"], "confirm:true"),
    ("2", ["Escape"], "confirm:false"),
    ("3", ["ctrl+a", "n", "o", "v", "o", "Return"], "prompt:novo"),
    ("3", ["Return"], "prompt:relatorio"),
    ("3", ["Escape"], "prompt:null"),
]


@pytest.mark.parametrize("tecla,teclas,resultado", DIALOGOS)
def test_dialogos_da_pagina_no_dialogo_do_app(ambiente, tmp_path, tecla, teclas, resultado):
    app, janela = abrir(ambiente, tmp_path)
    ambiente.xdotool("key", tecla)
    # Diálogo do app: uma janela presa à principal, com o título do app.
    dialogo = esperar(lambda: next((j for j in ambiente.janelas() if j != janela), None), PRAZO,
                      lambda: f"nenhum diálogo; janelas: {ambiente.titulos()}")
    assert ambiente.dona_do_dialogo(dialogo) == int(janela)
    ambiente.xdotool("windowfocus", "--sync", dialogo)
    for uma in teclas:
        ambiente.xdotool("key", uma)
    esperar_aviso(ambiente, resultado)
    assert ambiente.janelas() == [janela]


RELATORIO = """<!doctype html><title>Relatório</title>
<textarea id="texto" autofocus></textarea>
<script>
{avisar}
let mudou = false;
texto.addEventListener("input", () => {{ mudou = true; avisar("relatorio:" + texto.value); }});
addEventListener("beforeunload", (evento) => {{ if (mudou) evento.preventDefault(); }});
</script>"""


def test_ctrl_q_fecha_as_outras_e_para_na_que_pergunta(ambiente, tmp_path):
    export = tmp_path / "export_fechar"
    export.mkdir()
    # A principal abre um relatório da origem local com "j".
    (export / "index.html").write_text(PAGINA.format(avisar=AVISAR_NUMERADO).replace(
        '"1": () =>', '"j": () => open("/relatorio.html"),\n  "1": () =>'))
    (export / "relatorio.html").write_text(RELATORIO.format(avisar=AVISAR_NUMERADO))
    app = ambiente.iniciar_app(web=export)
    [janela] = ambiente.esperar_janelas(1)
    esperar_aviso(ambiente, "pronto")
    ambiente.xdotool("key", "j")
    [relatorio] = ambiente.esperar_janelas(1, titulo="Relatório")
    ambiente.xdotool("windowfocus", "--sync", relatorio)
    ambiente.xdotool("type", "xyz")
    esperar_aviso(ambiente, "relatorio:xyz")

    # Ctrl+Q na principal: o relatório pergunta; "Ficar" mantém as duas.
    ativar(ambiente, janela)
    ambiente.xdotool("key", "ctrl+q")
    [dialogo] = ambiente.esperar_janelas(1, titulo=SAIR)
    assert ambiente.dona_do_dialogo(dialogo) == int(relatorio)
    responder(ambiente, SAIR, "Return")
    assert ambiente.janelas() == [janela] and ambiente.janelas("Relatório") == [relatorio]
    assert app.processo.poll() is None

    # De novo, "Sair": o relatório fecha, a principal (sem mudança) também, e o app sai.
    ativar(ambiente, janela)
    ambiente.xdotool("key", "ctrl+q")
    responder(ambiente, SAIR, "Tab", "Return")
    assert app.esperar_fim() == 0, app.saida()
