"""Recarregar e voltar com as teclas de sempre (teclas de verdade, pelo xdotool)."""

import pytest

from conftest import PREFIXO_DE_LOGIN

# Cada página avisa, a cada vez que aparece (carregada ou restaurada do histórico), por um pedido
# de login que chega ao navegador falso; a primeira é um link para a segunda do tamanho da página.
PAGINA = """<!doctype html><title>Quorvel</title>
<style>html, body {{ margin: 0; height: 100%; background: #1e7b34; }}
a {{ position: fixed; inset: 0; }}</style>
<a href="/segunda.html"></a>
<script>
addEventListener("pageshow", () => fetch("/__quorvel/abrir-login",
  {{ method: "POST", body: "{prefixo}carregou={nome}" }}));
</script>"""


def carregou(nome):
    return f"{PREFIXO_DE_LOGIN}carregou={nome}"


def test_recarregar_e_voltar_pelo_teclado(ambiente, tmp_path):
    export = tmp_path / "export_navegacao"
    export.mkdir()
    (export / "index.html").write_text(PAGINA.format(prefixo=PREFIXO_DE_LOGIN, nome="inicio"))
    (export / "segunda.html").write_text(PAGINA.format(prefixo=PREFIXO_DE_LOGIN, nome="segunda"))
    app = ambiente.iniciar_app(web=export)
    [janela] = ambiente.esperar_janelas(1)
    ambiente.esperar_endereco(carregou("inicio"))
    ambiente.xdotool("windowfocus", "--sync", janela)

    for vez, tecla in enumerate(("ctrl+r", "F5"), start=2):
        ambiente.xdotool("key", tecla)
        ambiente.esperar_endereco(carregou("inicio"), vezes=vez)

    ambiente.xdotool("mousemove", "--window", janela, "300", "300", "click", "1")
    ambiente.esperar_endereco(carregou("segunda"))
    ambiente.xdotool("key", "alt+Left")
    ambiente.esperar_endereco(carregou("inicio"), vezes=4)
    ambiente.xdotool("key", "alt+Right")
    ambiente.esperar_endereco(carregou("segunda"), vezes=2)
    assert app.linhas()[1:] == []


# Uma página com um campo de texto já focado, que conta cada keydown pelo canal do login e, se
# a página mandar, chama preventDefault() em Ctrl+Z.
EDITOR = """<!doctype html><title>Quorvel</title>
<style>html, body {{ margin: 0; height: 100%; background: #1e7b34; }}</style>
<textarea id="campo" style="width: 600px; height: 300px">abc</textarea>
<script>
const campo = document.getElementById("campo");
campo.focus();
campo.setSelectionRange(3, 3);
const contar = (texto) => fetch("/__quorvel/abrir-login",
  {{ method: "POST", body: "{prefixo}" + texto }});
addEventListener("keydown", (evento) => {{
  if (evento.ctrlKey && evento.key === "z") {{
    if ({impedir}) evento.preventDefault();
    // Depois do que o app fizer (ou não) com a tecla, o valor do campo.
    setTimeout(() => contar("ctrlz=" + encodeURIComponent(campo.value)), 500);
  }}
}});
contar("pronto=1");
</script>"""


@pytest.mark.parametrize("impedir, esperado", [("true", "abcx"), ("false", "abc")],
                         ids=["com-preventDefault", "sem-preventDefault"])
def test_a_pagina_recebe_as_teclas_antes_do_app(ambiente, tmp_path, impedir, esperado):
    export = tmp_path / "editor"
    export.mkdir()
    (export / "index.html").write_text(EDITOR.format(prefixo=PREFIXO_DE_LOGIN, impedir=impedir))
    ambiente.iniciar_app(web=export)
    [janela] = ambiente.esperar_janelas(1)
    ambiente.esperar_endereco(f"{PREFIXO_DE_LOGIN}pronto=1")
    ambiente.xdotool("windowfocus", "--sync", janela)
    ambiente.xdotool("type", "x")
    ambiente.xdotool("key", "ctrl+z")
    # Com preventDefault(), a página fica com a tecla e nada desfaz; sem, o desfazer roda.
    ambiente.esperar_endereco(f"{PREFIXO_DE_LOGIN}ctrlz={esperado}")
