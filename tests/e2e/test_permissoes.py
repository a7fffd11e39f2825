"""O que as páginas podem usar do desktop: notificações do app sem perguntar (e o clique traz a
janela), nenhuma de outra origem; localização (e câmera, microfone, tela) só com um sim num
diálogo, lembrado enquanto o app roda; correção ortográfica nos campos de texto."""

import json
import re
import subprocess
import time
from pathlib import Path

import pytest

from conftest import AVISAR_NUMERADO, PRAZO, avisos_da_pagina, esperar
from test_so_o_app import site_de_fora  # noqa: F401 (fixture)


PERGUNTA_DA_LOCALIZACAO = re.escape("Permitir que a Quorvel veja a sua localização?")


def iniciar(ambiente, tmp_path, corpo, extra=None):
    export = tmp_path / "export_permissoes"
    export.mkdir()
    (export / "index.html").write_text(
        f"<!doctype html><title>Quorvel</title><script>{AVISAR_NUMERADO}</script>{corpo}")
    app = ambiente.iniciar_app(web=export, extra=extra)
    [janela] = ambiente.esperar_janelas(1)
    return app, janela


def esperar_aviso(ambiente, aviso):
    esperar(lambda: aviso in avisos_da_pagina(ambiente), PRAZO,
            lambda: f"esperado {aviso!r}; avisos: {avisos_da_pagina(ambiente)}")


# --- notificações ---

@pytest.fixture
def notificacoes(ambiente):
    """O servidor de notificações falso; devolve (anotações, gatilho do clique)."""
    anotacoes, gatilho, pronto = (ambiente.raiz / n for n in ("notificacoes.jsonl", "clicar",
                                                              "notificacoes.pronto"))
    processo = subprocess.Popen(
        ["/usr/bin/python3", str(Path(__file__).resolve().parent / "notificacoes_falsas.py"),
         str(anotacoes), str(gatilho), str(pronto)],
        env=ambiente.ambiente_base(), stdin=subprocess.DEVNULL, start_new_session=True)
    ambiente.auxiliares.append(processo)
    esperar(pronto.exists, PRAZO, "o servidor de notificações falso não pegou o nome")
    return anotacoes, gatilho


def mostradas(anotacoes):
    if not anotacoes.exists():
        return []
    return [json.loads(linha) for linha in anotacoes.read_text().splitlines()]


def test_notificacao_do_app_vai_ao_desktop_e_o_clique_chega(ambiente, tmp_path, notificacoes):
    anotacoes, gatilho = notificacoes
    _, janela = iniciar(ambiente, tmp_path, """<style>body { margin: 0; } button { width: 300px; height: 100px; }</style>
<button id="b">avisar</button><script>
avisar("permissao:" + Notification.permission);
// O motor só aceita o pedido num gesto do usuário.
document.getElementById("b").onclick = () => Notification.requestPermission().then((resposta) => {
  avisar("pedido:" + resposta);
  const aviso = new Notification("Relatório pronto", { body: "O CSV foi gerado" });
  aviso.onclick = () => avisar("clicou");
});
</script>""")
    esperar_aviso(ambiente, "permissao:granted")
    # Um clique de verdade no botão (abaixo da barra de menus).
    ambiente.xdotool("mousemove", "--window", janela, "20", "40", "click", "1")
    esperar_aviso(ambiente, "pedido:granted")
    esperar(lambda: mostradas(anotacoes), PRAZO, "nenhuma notificação chegou ao desktop")
    [notificacao] = mostradas(anotacoes)
    assert (notificacao["resumo"], notificacao["corpo"]) == ("Relatório pronto",
                                                             "O CSV foi gerado")
    gatilho.touch()
    esperar_aviso(ambiente, "clicou")


def test_notificacao_de_outra_origem_e_recusada(ambiente, tmp_path, notificacoes, site_de_fora):
    anotacoes, _ = notificacoes
    pasta = Path(tmp_path) / "fora"
    (pasta / "pede.html").write_text("""<!doctype html>
<style>html, body, button { margin: 0; width: 100%; height: 100%; }</style>
<button id="b">pedir</button><script>
document.getElementById("b").onclick = () => Notification.requestPermission().then((resposta) => {
  new Notification("de fora");
  parent.postMessage("fora:" + resposta, "*");
});
parent.postMessage("quadro:pronto", "*");
</script>""")
    _, janela = iniciar(ambiente, tmp_path, f"""<style>body {{ margin: 0; }}
iframe {{ border: 0; width: 400px; height: 300px; }}</style><script>
addEventListener("message", (evento) => avisar(evento.data));
</script><iframe src="{site_de_fora}/pede.html"></iframe>""")
    esperar_aviso(ambiente, "quadro:pronto")
    # Um clique de verdade no botão do quadro (o gesto que o motor exige), abaixo da barra.
    ambiente.xdotool("mousemove", "--window", janela, "200", "200", "click", "1")
    esperar_aviso(ambiente, "fora:denied")
    assert mostradas(anotacoes) == []


# --- recursos ---

PEDE_LOCALIZACAO = """<button id="pedir" autofocus>pedir</button><script>
const pedir = () => navigator.geolocation.getCurrentPosition(
  () => avisar("local:ok"), (erro) => avisar("local:" + (erro.code === 1 ? "negado" : "permitido")));
document.getElementById("pedir").onclick = pedir;
addEventListener("load", pedir);
</script>"""


def esperar_pergunta(ambiente):
    [dialogo] = ambiente.esperar_janelas(1, titulo=PERGUNTA_DA_LOCALIZACAO)
    return dialogo


@pytest.mark.parametrize("teclas,resposta", [(["Tab", "Return"], "permitido"),
                                             (["Return"], "negado")])
def test_localizacao_pergunta_uma_vez_e_lembra(ambiente, tmp_path, teclas, resposta):
    _, janela = iniciar(ambiente, tmp_path, PEDE_LOCALIZACAO)
    dialogo = esperar_pergunta(ambiente)
    # O foco começa em "Negar"; Tab leva a "Permitir".
    ambiente.xdotool("windowfocus", "--sync", dialogo)
    for tecla in teclas:
        ambiente.xdotool("key", tecla)
    esperar_aviso(ambiente, f"local:{resposta}")
    assert not ambiente.janelas(titulo=PERGUNTA_DA_LOCALIZACAO)
    # O segundo pedido tem a mesma resposta, sem diálogo.
    ambiente.xdotool("windowfocus", "--sync", janela)
    ambiente.xdotool("key", "space")
    esperar(lambda: avisos_da_pagina(ambiente).count(f"local:{resposta}") == 2, PRAZO,
            lambda: f"avisos: {avisos_da_pagina(ambiente)}")
    assert not ambiente.janelas(titulo=PERGUNTA_DA_LOCALIZACAO)


def test_localizacao_para_quadro_de_outra_origem_e_recusada_sem_dialogo(ambiente, tmp_path,
                                                                         site_de_fora):
    pasta = Path(tmp_path) / "fora"
    (pasta / "local.html").write_text("""<!doctype html><script>
navigator.geolocation.getCurrentPosition(() => parent.postMessage("fora:ok", "*"),
  (erro) => parent.postMessage("fora:" + erro.code, "*"));
</script>""")
    iniciar(ambiente, tmp_path, f"""<script>
addEventListener("message", (evento) => avisar(evento.data));
</script><iframe src="{site_de_fora}/local.html"></iframe>""")
    esperar_aviso(ambiente, "fora:1")
    assert not ambiente.janelas(titulo=PERGUNTA_DA_LOCALIZACAO)


# --- ortografia ---

def test_palavra_errada_ganha_o_sublinhado_vermelho(ambiente, tmp_path):
    _, janela = iniciar(ambiente, tmp_path, """<style>
textarea { font-size: 32px; width: 900px; height: 120px; border: 0; outline: 0; }
</style><textarea autofocus spellcheck="true"></textarea>
<script>addEventListener("load", () => avisar("pronto"));</script>""",
                        extra={"LANG": "pt_BR.UTF-8", "LANGUAGE": None, "LC_ALL": None})
    esperar_aviso(ambiente, "pronto")
    ambiente.xdotool("windowfocus", "--sync", janela)

    def vermelhos():
        imagem = ambiente.capturar(janela)
        return sum(1 for y in range(0, 200) for x in range(0, 900)
                   if _vermelho(imagem.pixel(x, y)))

    ambiente.xdotool("type", "--delay", "40", "Um cachorro muito bonito. ")
    time.sleep(1)  # a correção roda depois de cada palavra
    assert vermelhos() == 0, "palavras certas em português não são marcadas"
    ambiente.xdotool("type", "--delay", "40", "Um caxorro. ")
    esperar(vermelhos, PRAZO, "a palavra errada não ganhou sublinhado")


def _vermelho(cor):
    r, g, b = cor[:3]
    return r > 180 and g < 90 and b < 90
