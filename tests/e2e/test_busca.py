"""Buscar na página: Ctrl+F abre a barra, destaca enquanto digita, "n de m", próximo e anterior
pelas teclas do navegador do GNOME, Esc fecha e devolve o foco à página; a página que trata
Ctrl+F fica com ele."""

import json
import subprocess
import time

from conftest import AVISAR_NUMERADO, CAPTURAS, PRAZO, avisos_da_pagina, esperar
from test_acessibilidade import ARVORE, nos

# Três "gato" em elementos marcados; a página avisa em que elemento a seleção (o resultado
# atual da busca) está, e o que chega ao campo focado.
PAGINA = """<!doctype html><title>Quorvel</title>
<style>body {{ font-size: 24px; }}</style>
<p><span id="g1">gato</span> no telhado, <span id="g2">gato</span> no muro.</p>
<p>Um terceiro <span id="g3">GATO</span> dormia.</p>
<input id="campo" autofocus>
<script>
{avisar}
document.addEventListener("selectionchange", () => {{
  const selecao = getSelection();
  if (selecao.rangeCount && selecao.toString())
    avisar("resultado:" + selecao.anchorNode.parentElement.id);
}});
document.getElementById("campo").addEventListener("input", (e) => avisar("campo:" + e.target.value));
document.addEventListener("keydown", (e) => avisar("tecla:" + e.key));
{extra}
addEventListener("load", () => avisar("pronto"));
</script>"""

# Uma página que usa Ctrl+F para si.
CTRL_F_DA_PAGINA = """addEventListener("keydown", (e) => {
  if (e.ctrlKey && e.key === "f") { e.preventDefault(); avisar("ctrl-f-da-pagina"); }
});"""


def abrir(ambiente, tmp_path, extra=""):
    export = tmp_path / "export_busca"
    export.mkdir()
    (export / "index.html").write_text(PAGINA.format(avisar=AVISAR_NUMERADO, extra=extra))
    app = ambiente.iniciar_app(web=export, extra={"NO_AT_BRIDGE": None})
    [janela] = ambiente.esperar_janelas(1)
    esperar(lambda: "pronto" in avisos_da_pagina(ambiente), PRAZO,
            lambda: f"avisos: {avisos_da_pagina(ambiente)}")
    ambiente.xdotool("windowfocus", "--sync", janela)
    return app, janela


def resultados(ambiente):
    return [a.removeprefix("resultado:") for a in avisos_da_pagina(ambiente)
            if a.startswith("resultado:")]


def teclas(ambiente):
    return [a.removeprefix("tecla:") for a in avisos_da_pagina(ambiente) if a.startswith("tecla:")]


def esperar_resultado(ambiente, alvo):
    esperar(lambda: resultados(ambiente)[-1:] == [alvo], 10,
            lambda: f"resultados: {resultados(ambiente)}")


def contagem(ambiente, app):
    """O texto "n de m" ao lado do campo de busca, como um leitor de tela o lê."""
    saida = subprocess.run(["/usr/bin/python3", str(ARVORE), str(app.pid)],
                           env=ambiente.ambiente_base(), capture_output=True, text=True,
                           timeout=PRAZO)
    arvore = json.loads(saida.stdout or "null")
    if arvore is None:
        return None
    return next((nome for papel, nome in nos(arvore) if papel == "label" and " de " in nome),
                None)


def test_buscar_destaca_anda_e_fecha_devolvendo_o_foco(ambiente, tmp_path):
    app, janela = abrir(ambiente, tmp_path)
    ambiente.xdotool("key", "ctrl+f")
    # O Ctrl+F vai à página e só volta à janela quando ela não o trata: a barra abre um pouco
    # depois da tecla.
    time.sleep(1)
    ambiente.xdotool("type", "--delay", "60", "gato")
    esperar_resultado(ambiente, "g1")
    # A página recebe o Ctrl+F primeiro (e não o trata); o que vem depois é da barra.
    teclas_da_pagina = teclas(ambiente)
    assert teclas_da_pagina == ["Control", "f"]
    esperar(lambda: contagem(ambiente, app) == "1 de 3", 10,
            lambda: f"contagem: {contagem(ambiente, app)}")
    ambiente.capturar(janela).salvar_png(CAPTURAS / "busca.png")

    # Cada tecla de "próximo" e de "anterior", dando a volta nas pontas.
    for tecla, alvo, texto in [("Return", "g2", "2 de 3"), ("F3", "g3", "3 de 3"),
                               ("ctrl+g", "g1", "1 de 3"), ("shift+Return", "g3", "3 de 3"),
                               ("shift+F3", "g2", "2 de 3"), ("ctrl+shift+g", "g1", "1 de 3")]:
        ambiente.xdotool("key", tecla)
        esperar_resultado(ambiente, alvo)
        esperar(lambda: contagem(ambiente, app) == texto, 10,
                lambda: f"{tecla}: contagem {contagem(ambiente, app)}, esperada {texto}")

    # Sem resultado: "0 de 0" (e o campo em vermelho, na captura).
    ambiente.xdotool("key", "ctrl+a")
    ambiente.xdotool("type", "--delay", "60", "zzz")
    esperar(lambda: contagem(ambiente, app) == "0 de 0", 10,
            lambda: f"contagem: {contagem(ambiente, app)}")
    ambiente.capturar(janela).salvar_png(CAPTURAS / "busca_sem_resultado.png")

    # Esc fecha, e as teclas seguintes vão de novo para a página (enquanto a barra estava
    # aberta, nenhuma chegou a ela).
    assert teclas(ambiente) == teclas_da_pagina
    ambiente.xdotool("key", "Escape")
    ambiente.xdotool("type", "x")
    esperar(lambda: "tecla:x" in avisos_da_pagina(ambiente), 10,
            lambda: f"avisos: {avisos_da_pagina(ambiente)}")


def test_pagina_que_trata_ctrl_f_fica_com_ele(ambiente, tmp_path):
    abrir(ambiente, tmp_path, extra=CTRL_F_DA_PAGINA)
    ambiente.xdotool("key", "ctrl+f")
    esperar(lambda: "ctrl-f-da-pagina" in avisos_da_pagina(ambiente), 10,
            lambda: f"avisos: {avisos_da_pagina(ambiente)}")
    # A barra não abriu: o que se digita continua indo para o campo da página.
    ambiente.xdotool("type", "ab")
    esperar(lambda: "campo:ab" in avisos_da_pagina(ambiente), 10,
            lambda: f"avisos: {avisos_da_pagina(ambiente)}")
