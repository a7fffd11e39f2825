"""A primeira tecla não espera os dicionários da ortografia: com o dicionário instalado, o
intervalo da 1ª para a 2ª tecla é o de qualquer outra tecla."""

import json
import statistics
from pathlib import Path

import pytest

from conftest import AVISAR_NUMERADO, PRAZO, avisos_da_pagina, esperar

# Cada keydown anota a hora; depois de `quantas` teclas a página avisa os intervalos.
PAGINA = """<!doctype html><title>Quorvel</title>
<style>html, body {{ margin: 0; height: 100%; background: #1e7b34; }}
input {{ font-size: 24px; margin: 20px; }}</style>
{conteudo}
<script>
{avisar}
const horas = [];
addEventListener("keydown", (evento) => {{
  horas.push(performance.now());  // a hora em que chegou à página
  if (horas.length === {quantas}) avisar("intervalos:" + JSON.stringify(
      horas.slice(1).map((hora, i) => Math.round(hora - horas[i]))));
}}, true);
for (const campo of document.querySelectorAll("input")) {{
  campo.addEventListener("focus", () => avisar("foco:" + campo.id));
  campo.addEventListener("input", () => avisar(campo.id + ":" + campo.value));
}}
addEventListener("load", () => avisar("pronto"));
</script>"""

COM_DICIONARIO = {"LANG": "pt_BR.UTF-8", "LANGUAGE": None, "LC_ALL": None}
TECLAS = 8
INTERVALO = 120  # ms entre uma tecla e a seguinte, fixo


def abrir(ambiente, tmp_path, conteudo, quantas=TECLAS):
    export = tmp_path / "export_tecla"
    export.mkdir()
    (export / "index.html").write_text(
        PAGINA.format(conteudo=conteudo, avisar=AVISAR_NUMERADO, quantas=quantas))
    ambiente.iniciar_app(web=export, extra=COM_DICIONARIO)
    [janela] = ambiente.esperar_janelas(1)
    esperar(lambda: "pronto" in avisos_da_pagina(ambiente), PRAZO,
            lambda: f"avisos: {avisos_da_pagina(ambiente)}")
    ambiente.xdotool("windowfocus", "--sync", janela)
    return janela


def intervalos(ambiente):
    aviso = esperar(lambda: next((a for a in avisos_da_pagina(ambiente)
                                  if a.startswith("intervalos:")), None), PRAZO,
                    lambda: f"avisos: {avisos_da_pagina(ambiente)}")
    return json.loads(aviso.removeprefix("intervalos:"))


# Uma letra num campo de texto (o que carregava os dicionários) e uma seta numa página sem campo.
@pytest.mark.parametrize("conteudo,tecla", [
    ('<input id="campo" autofocus>', "a"),
    ("<p>Sem campo de texto.</p>", "Right"),
])
def test_primeira_tecla_nao_espera_o_dicionario(ambiente, tmp_path, conteudo, tecla):
    # Sem o dicionário (hunspell-pt-br, dos pacotes dos testes) não haveria o que esperar.
    assert Path("/usr/share/hunspell/pt_BR.dic").is_file()
    abrir(ambiente, tmp_path, conteudo)
    ambiente.xdotool("key", "--delay", str(INTERVALO), *[tecla] * TECLAS)
    medidos = intervalos(ambiente)
    print("intervalos (ms):", medidos)
    # Folga para uma máquina carregada; esperar o dicionário custa uns 300 ms aqui (0,4 a 1,2 s
    # em outras máquinas), e as teclas de trás chegam juntas depois.
    assert medidos[0] <= statistics.median(medidos[1:]) + 100, medidos

