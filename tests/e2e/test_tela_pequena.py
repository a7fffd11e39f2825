"""Numa tela pequena (800×600) a janela cabe na área de trabalho, mesmo com o tamanho mínimo da
página, e fechar sem o usuário mexer no tamanho não troca o tamanho lembrado."""

import pytest

from conftest import PRAZO, esperar
from test_estado_da_janela import arquivo_de_estado, export, fechar, iniciar  # noqa: F401


@pytest.mark.tela("800x600")
def test_janela_cabe_na_tela_pequena_e_o_tamanho_lembrado_fica(ambiente, export):
    arquivo = arquivo_de_estado(ambiente)
    arquivo.parent.mkdir(parents=True)
    lembrado = "largura=1280\naltura=820\nmaximizada=false\nzoom=1\n"
    arquivo.write_text(lembrado)
    app, janela = iniciar(ambiente, export, "app")
    esperar(lambda: ambiente.geometria(janela) == (800, 600), PRAZO,
            lambda: f"janela com {ambiente.geometria(janela)} numa tela de 800x600")
    fechar(ambiente, app, janela)
    assert arquivo.read_text() == lembrado
