"""O foco do teclado não se perde: Tab e Shift+Tab dão a volta dentro da página, e a barra de
menus (F10) devolve o foco à página com Esc."""

import pytest

from conftest import AVISAR_NUMERADO, CAPTURAS, avisos_da_pagina, esperar

# Quatro paradas de Tab de tipos diferentes. Cada focusin, e cada vez que a página perde ou
# ganha o foco (blur e focus da janela), vira um pedido de login numerado, que chega ao
# navegador falso.
PAGINA = """<!doctype html><title>Quorvel</title>
<style>
html, body {{ margin: 0; height: 100%; background: #1e7b34; }}
body {{ display: flex; flex-direction: column; gap: 24px; padding: 40px; align-items: start; }}
input, button, a {{ font-size: 24px; }}
a {{ color: #ffffff; }}
</style>
<input id="campo1" value="um">
<button id="botao">Botão</button>
<a id="link" href="#nada">Um link</a>
<input id="campo2" value="dois">
<script>
{avisar}
document.addEventListener("focusin", (evento) => avisar("foco:" + evento.target.id));
addEventListener("blur", () => avisar("saiu"));
addEventListener("focus", () => avisar("voltou"));
avisar("pronto");
</script>"""

PARADAS = ["campo1", "botao", "link", "campo2"]


def abrir(ambiente, tmp_path):
    export = tmp_path / "export_foco"
    export.mkdir()
    (export / "index.html").write_text(PAGINA.format(avisar=AVISAR_NUMERADO))
    ambiente.iniciar_app(web=export)
    [janela] = ambiente.esperar_janelas(1)
    # A página avisa que está pronta; idas e vindas da janela (saiu, voltou) podem vir junto.
    esperar(lambda: "pronto" in avisos_da_pagina(ambiente), 30, lambda: f"avisos: {avisos_da_pagina(ambiente)}")
    ambiente.xdotool("windowfocus", "--sync", janela)
    return janela


def focos(lista):
    """Os elementos que receberam foco, em ordem (sem as idas e vindas da janela)."""
    return [e.removeprefix("foco:") for e in lista if e.startswith("foco:")]


def teclar(ambiente, tecla, vezes=1, contar=len):
    """Cada tecla, uma por vez, esperando o aviso que ela causar (um a mais em `contar`);
    devolve os avisos novos."""
    antes = len(avisos_da_pagina(ambiente))
    for _ in range(vezes):
        quantos = contar(avisos_da_pagina(ambiente))
        ambiente.xdotool("key", tecla)
        try:
            esperar(lambda: contar(avisos_da_pagina(ambiente)) > quantos, 5, "")
        except AssertionError:
            pass  # a tecla não causou aviso: a comparação de quem chama mostra
    return avisos_da_pagina(ambiente)[antes:]


def tabs(ambiente, tecla, vezes):
    """Os focos de `vezes` Tabs (ou Shift+Tabs), um de cada vez."""
    return focos(teclar(ambiente, tecla, vezes, contar=lambda lista: len(focos(lista))))


def test_tab_da_a_volta_na_pagina(ambiente, tmp_path):
    janela = abrir(ambiente, tmp_path)
    assert tabs(ambiente, "Tab", 12) == PARADAS * 3
    # O anel de foco fica à vista no último campo (conferido a olho na captura).
    ambiente.capturar(janela).salvar_png(CAPTURAS / "foco_tab.png")


def test_shift_tab_da_a_volta_ao_contrario(ambiente, tmp_path):
    abrir(ambiente, tmp_path)
    assert tabs(ambiente, "shift+Tab", 8) == PARADAS[::-1] * 2


def test_f10_e_esc_devolvem_o_foco_a_pagina(ambiente, tmp_path):
    abrir(ambiente, tmp_path)
    assert tabs(ambiente, "Tab", 2) == PARADAS[:2]
    assert teclar(ambiente, "F10") == ["saiu"]
    assert teclar(ambiente, "Escape") == ["voltou"]
    # O foco volta ao elemento de antes: o próximo Tab segue dali.
    assert teclar(ambiente, "Tab") == ["foco:link"]


def abrir_pagina(ambiente, tmp_path, corpo):
    """Uma página de teste com `corpo` e os avisos de foco e de texto dos campos."""
    export = tmp_path / "export_foco2"
    export.mkdir()
    (export / "index.html").write_text(f"""<!doctype html><title>Quorvel</title>
<style>html, body {{ margin: 0; height: 100%; background: #1e7b34; }}
body {{ padding: 40px; }} input {{ font-size: 20px; display: block; margin: 8px; }}</style>
{corpo}
<script>
{AVISAR_NUMERADO}
const ligar = (raiz) => raiz.addEventListener("focusin", (evento) => {{
  const alvo = evento.composedPath()[0];
  if (alvo.id) avisar("foco:" + alvo.id);
}});
ligar(document);
addEventListener("message", (evento) => avisar(evento.data));
addEventListener("input", (evento) => avisar(evento.target.id + ":" + evento.target.value));
addEventListener("load", () => avisar("pronto"));
</script>""")
    ambiente.iniciar_app(web=export)
    [janela] = ambiente.esperar_janelas(1)
    esperar(lambda: "pronto" in avisos_da_pagina(ambiente), 30,
            lambda: f"avisos: {avisos_da_pagina(ambiente)}")
    ambiente.xdotool("windowfocus", "--sync", janela)
    return janela


def test_clique_num_menu_depois_do_tab_nao_move_o_foco(ambiente, tmp_path):
    janela = abrir_pagina(ambiente, tmp_path,
                          '<input id="c1"><input id="c2"><input id="c3">')
    assert tabs(ambiente, "Tab", 3) == ["c1", "c2", "c3"]
    # Um clique em "Exibir" (o terceiro menu da barra) abre o menu; Esc o fecha.
    ambiente.xdotool("mousemove", "--window", janela, "150", "12", "click", "1")
    ambiente.xdotool("key", "Escape")
    ambiente.xdotool("type", "x")
    esperar(lambda: "c3:x" in avisos_da_pagina(ambiente), 5,
            lambda: f"o x não chegou ao c3: {avisos_da_pagina(ambiente)}")
    assert focos(avisos_da_pagina(ambiente)) == ["c1", "c2", "c3"]


# O fim da página: a volta do Tab segue a ordem do motor (shadow roots abertos, o <dialog>
# modal, o conteúdo de um iframe), sem parada a mais.
SOMBRA = """<div id="h1"></div><input id="meio"><div id="h2"></div>
<script>
for (const [hospede, campo] of [["h1", "s1"], ["h2", "s2"]]) {
  const raiz = document.getElementById(hospede).attachShadow({ mode: "open" });
  raiz.innerHTML = `<input id="${campo}">`;
}
</script>"""
DIALOGO = """<input id="fora1"><dialog id="d"><input id="d1"><input id="d2"></dialog>
<input id="fora2"><script>document.getElementById("d").showModal();</script>"""
QUADRO = """<input id="antes"><iframe srcdoc='<input id="q1">
<script>addEventListener("focusin", (e) => parent.postMessage("foco:" + e.target.id, "*"))
</script>'>
</iframe>"""


@pytest.mark.parametrize("corpo,tecla,esperados", [
    (SOMBRA, "Tab", ["s1", "meio", "s2", "s1", "meio", "s2", "s1"]),
    (SOMBRA, "shift+Tab", ["s2", "meio", "s1", "s2", "meio"]),
    (DIALOGO, "Tab", ["d2", "d1", "d2", "d1"]),
    (QUADRO, "shift+Tab", ["q1", "antes", "q1", "antes"]),
], ids=["sombra", "sombra-volta", "dialogo", "quadro"])
def test_volta_do_tab_na_ordem_do_motor(ambiente, tmp_path, corpo, tecla, esperados):
    abrir_pagina(ambiente, tmp_path, corpo)
    assert tabs(ambiente, tecla, len(esperados)) == esperados
