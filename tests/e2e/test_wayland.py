"""O app num compositor Wayland sem tela (weston headless), sem X nenhum: a página carrega e o
script dela roda; com a porta tomada, a janela de porta ocupada abre."""

import socket

from conftest import PORTA, PREFIXO_DE_LOGIN, esperar

WAYLAND = {"GDK_BACKEND": "wayland", "DISPLAY": None}


def test_pagina_carrega_e_o_script_roda_no_wayland(ambiente, export_de_teste):
    ambiente.iniciar_weston()
    app = ambiente.iniciar_app(web=export_de_teste, extra=WAYLAND)
    app.esperar_linha("[quorvel] servindo")
    # O pedido de login que a página faz ao carregar chegou ao navegador falso.
    ambiente.esperar_endereco(PREFIXO_DE_LOGIN + "teste=inicio")
    assert app.processo.poll() is None


def test_janela_de_porta_ocupada_abre_no_wayland(ambiente, export_de_teste):
    ambiente.iniciar_weston()
    # Outro programa na porta: aceita conexões (o kernel, pela fila) e nunca responde.
    ocupante = socket.create_server(("127.0.0.1", PORTA))
    try:
        # WAYLAND_DEBUG: o protocolo no stderr mostra a janela criada e o título dela.
        app = ambiente.iniciar_app(web=export_de_teste, extra={**WAYLAND, "WAYLAND_DEBUG": "1"})
        app.esperar_linha("ocupada por outro programa")
        esperar(lambda: any("xdg_toplevel" in l and 'set_title("Quorvel")' in l
                            for l in app.linhas()), 30, "nenhuma janela Wayland com o título")
        esperar(lambda: any("wl_surface" in l and "commit()" in l for l in app.linhas()), 30,
                "a janela nunca foi desenhada")
        assert app.processo.poll() is None
    finally:
        ocupante.close()
