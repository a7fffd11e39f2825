"""A janela do app mostra só o app: um site de fora nunca carrega no quadro principal (vai para o
navegador padrão e a página fica onde estava), um iframe de fora carrega no lugar dele, e um
clique com Ctrl num link é um pedido de janela nova."""

import functools
import http.server
import threading

import pytest

from conftest import ORIGEM, PREFIXO_DE_LOGIN

# A página avisa ao navegador falso, por um pedido de login, cada coisa que viu.
AVISAR = ("function avisar(texto) { fetch('/__quorvel/abrir-login', {method: 'POST', "
          f"body: '{PREFIXO_DE_LOGIN}' + texto}}); }}")


@pytest.fixture
def site_de_fora(tmp_path):
    """Um site de outra origem (outra porta), com uma página e um quadro."""
    pasta = tmp_path / "fora"
    pasta.mkdir()
    (pasta / "fora.html").write_text("<!doctype html><title>Site de fora</title><p>fora</p>")
    (pasta / "quadro.html").write_text("<!doctype html><p>quadro de fora</p>")
    tratador = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(pasta))
    tratador.log_message = lambda *args: None
    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), tratador)
    threading.Thread(target=servidor.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{servidor.server_address[1]}"
    servidor.shutdown()


def iniciar(ambiente, tmp_path, corpo):
    export = tmp_path / "export_so_o_app"
    export.mkdir()
    (export / "index.html").write_text(
        f"<!doctype html><title>Quorvel</title><script>{AVISAR}</script>{corpo}")
    (export / "relatorio.html").write_text("<!doctype html><title>Relatório local</title>")
    app = ambiente.iniciar_app(web=export)
    app.esperar_linha("[quorvel] servindo")
    [janela] = ambiente.esperar_janelas(1)
    return app, janela


def test_location_para_fora_vai_ao_navegador_e_o_iframe_de_fora_fica(ambiente, tmp_path,
                                                                      site_de_fora):
    _, _ = iniciar(ambiente, tmp_path, f"""
<iframe src="{site_de_fora}/quadro.html" onload="avisar('quadro=carregou')"></iframe>
<script>
addEventListener('load', () => {{
  location.href = '{site_de_fora}/fora.html?filtro[a]=1';
  setTimeout(() => avisar('ainda=' + encodeURIComponent(location.href)), 1500);
}});
</script>""")
    ambiente.esperar_endereco(f"{PREFIXO_DE_LOGIN}quadro=carregou")
    ambiente.esperar_endereco(f"{site_de_fora}/fora.html?filtro[a]=1")
    ambiente.esperar_endereco(f"{PREFIXO_DE_LOGIN}ainda=" + f"{ORIGEM}/".replace(":", "%3A")
                              .replace("/", "%2F"))
    # O quadro de fora nunca foi para o navegador padrão, e o título é o do app.
    assert not any("quadro.html" in e for e in ambiente.enderecos_abertos())
    assert ambiente.titulos() == ["Quorvel"]


def test_site_de_fora_que_nao_responde_nao_poe_pagina_de_erro_na_janela(ambiente, tmp_path):
    # Porta fechada (não uma das que o motor bloqueia, como a 9): a carga falha antes de
    # qualquer resposta.
    fechado = "http://127.0.0.1:47599/nada?filtro[a]=1"
    iniciar(ambiente, tmp_path, f"""<script>
addEventListener('load', () => {{
  location.href = '{fechado}';
  setTimeout(() => avisar('ainda=' + encodeURIComponent(location.href)), 1500);
}});
</script>""")
    ambiente.esperar_endereco(fechado)
    ambiente.esperar_endereco(f"{PREFIXO_DE_LOGIN}ainda=" + f"{ORIGEM}/".replace(":", "%3A")
                              .replace("/", "%2F"))
    assert ambiente.titulos() == ["Quorvel"]


def test_clique_num_link_de_fora_sai_e_ctrl_clique_num_local_abre_relatorio(ambiente, tmp_path,
                                                                            site_de_fora):
    _, janela = iniciar(ambiente, tmp_path, f"""
<style>a {{ position: fixed; top: 0; bottom: 0; width: 50%; }}</style>
<a href="{site_de_fora}/fora.html" style="left: 0"></a>
<a href="/relatorio.html" style="right: 0"></a>
<script>addEventListener('load', () => avisar('pronta=1'));</script>""")
    ambiente.esperar_endereco(f"{PREFIXO_DE_LOGIN}pronta=1")
    ambiente.xdotool("mousemove", "--window", janela, "300", "400", "click", "1")
    ambiente.esperar_endereco(f"{site_de_fora}/fora.html")
    ambiente.xdotool("mousemove", "--window", janela, "1000", "400",
                     "keydown", "ctrl", "click", "1", "keyup", "ctrl")
    ambiente.esperar_janelas(1, titulo="Relatório local")
    assert sorted(ambiente.titulos()) == ["Quorvel", "Relatório local"]
