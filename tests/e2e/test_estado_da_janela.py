"""A janela principal volta como o usuário a deixou: tamanho, maximizada e zoom, de um arquivo de
estado escrito ao fechar; um arquivo estragado dá o padrão, sem uma linha no stderr."""

import re
import stat
import subprocess

import pytest

from conftest import CAPTURAS, PRAZO, PREFIXO_DE_LOGIN, cor_perto, esperar, hex_para_rgb

VERDE = hex_para_rgb("#1E7B34")
AZUL = hex_para_rgb("#005DED")
PRONTO = f"{PREFIXO_DE_LOGIN}pronto=1"

# Fundo verde (para medir a página) e uma caixa azul de 200 px de CSS, longe das bordas onde a
# página é medida: na tela ela tem 200 px vezes o zoom.
PAGINA = f"""<!doctype html><title>Quorvel</title>
<style>html, body {{ margin: 0; height: 100%; background: #1e7b34; }}
#caixa {{ position: fixed; left: 300px; top: 200px; width: 200px; height: 100px;
          background: #005ded; }}</style>
<div id="caixa"></div>
<script>fetch("/__quorvel/abrir-login", {{ method: "POST", body: "{PRONTO}" }});</script>"""


@pytest.fixture
def export(tmp_path):
    pasta = tmp_path / "export_estado"
    pasta.mkdir()
    (pasta / "index.html").write_text(PAGINA)
    return pasta


def arquivo_de_estado(ambiente):
    return ambiente.home / ".local" / "state" / "app.quorvel.desktop" / "janela.estado"


def largura_da_caixa(ambiente, janela):
    """A maior faixa azul numa linha da captura: a largura da caixa na tela."""
    imagem = ambiente.capturar(janela)
    return max(sum(cor_perto(imagem.pixel(x, y), AZUL) for x in range(0, imagem.largura))
               for y in range(0, imagem.altura, 10))


def esperar_caixa(ambiente, janela, largura):
    esperar(lambda: largura_da_caixa(ambiente, janela) == largura, PRAZO,
            lambda: f"caixa com {largura_da_caixa(ambiente, janela)} px em vez de {largura}",
            intervalo=0.2)


# Ao sair, o processo da página do WebKitGTK 2.54 às vezes reclama do barramento que já fechou
# ("Error releasing name ...Sandboxed.WebProcess...: The connection is closed", ou "Error writing
# credentials to socket: ... Broken pipe" de uma conexão que ele abria nessa hora). Não é do app,
# e só aparece depois de a janela fechar.
RUIDO_DA_SAIDA = re.compile(
    r"^$|^\(process:\d+\): GLib-GIO-WARNING .*Error releasing name .*Sandboxed\.WebProcess"
    r"|^\*\* \(process:\d+\): WARNING \*\*: [\d:.]+: Error writing credentials to socket")


def linhas_do_app(app):
    """As linhas do stderr do app, sem o ruído da saída do processo da página."""
    return [linha for linha in app.linhas() if not RUIDO_DA_SAIDA.match(linha)]


def iniciar(ambiente, export, nome, **argumentos):
    """O app aberto e a página pronta: (app, janela)."""
    vezes = len(ambiente.apps) + 1
    app = ambiente.iniciar_app(web=export, nome=nome, **argumentos)
    [janela] = ambiente.esperar_janelas(1)
    ambiente.esperar_endereco(PRONTO, vezes=vezes)
    return app, janela


def fechar(ambiente, app, janela):
    """Ctrl+W, como o usuário fecha: o app sai com a janela."""
    ambiente.xdotool("windowfocus", "--sync", janela)
    ambiente.xdotool("key", "ctrl+w")
    assert app.esperar_fim() == 0, app.saida()


def altura_da_barra(ambiente, janela):
    """O que a janela tem a mais que a página (a barra de menus)."""
    _, altura = ambiente.geometria(janela)
    return altura - ambiente.tamanho_da_pagina(janela, VERDE)[1]


MAXIMIZADA = ["_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"]


def estado_no_x11(ambiente, janela):
    """Os átomos de _NET_WM_STATE da janela."""
    saida = subprocess.run(["xprop", "-id", janela, "_NET_WM_STATE"], env=ambiente.ambiente_base(),
                           capture_output=True, text=True, timeout=PRAZO).stdout
    return re.findall(r"_NET_WM_STATE_\w+", saida)


def test_tamanho_e_zoom_voltam_no_proximo_inicio(ambiente, export):
    app, janela = iniciar(ambiente, export, "primeiro")
    ambiente.esperar_tamanho_da_pagina(janela, VERDE, (1280, 820))
    barra = altura_da_barra(ambiente, janela)
    esperar_caixa(ambiente, janela, 200)

    # O usuário muda o tamanho da janela e aumenta o zoom um passo (Ctrl++).
    ambiente.xdotool("windowsize", "--sync", janela, "1400", "900")
    pagina = (1400, 900 - barra)
    ambiente.esperar_tamanho_da_pagina(janela, VERDE, pagina)
    ambiente.xdotool("windowfocus", "--sync", janela)
    ambiente.xdotool("key", "ctrl+plus")
    esperar_caixa(ambiente, janela, 220)
    fechar(ambiente, app, janela)

    arquivo = arquivo_de_estado(ambiente)
    assert arquivo.read_text() == \
        f"largura={pagina[0]}\naltura={pagina[1]}\nmaximizada=false\nzoom=1.1\n"
    # Só do usuário, como os outros arquivos do app; nenhum temporário sobrando ao lado.
    assert stat.S_IMODE(arquivo.stat().st_mode) == 0o600
    assert stat.S_IMODE(arquivo.parent.stat().st_mode) == 0o700
    assert [p.name for p in arquivo.parent.iterdir()] == ["janela.estado"]

    segundo, janela = iniciar(ambiente, export, "segundo")
    ambiente.esperar_tamanho_da_pagina(janela, VERDE, pagina)
    esperar_caixa(ambiente, janela, 220)
    ambiente.capturar(janela).salvar_png(CAPTURAS / "janela_lembrada.png")
    # Nenhuma linha além da de sempre.
    assert [l for l in linhas_do_app(app) + segundo.linhas() if "servindo" not in l] == []


@pytest.mark.parametrize("estragado", ["lixo", "zoom_nan", "cortado", "diretorio"])
def test_arquivo_estragado_da_a_janela_padrao_sem_erro(ambiente, export, estragado):
    arquivo = arquivo_de_estado(ambiente)
    arquivo.parent.mkdir(parents=True)
    if estragado == "diretorio":
        arquivo.mkdir()  # nem se lê nem se troca
    else:
        arquivo.write_bytes({
            "lixo": b"\x7fELF\x02\x01\x01\x00\xff\xfe=\n",
            "zoom_nan": b"largura=1400\naltura=900\nmaximizada=false\nzoom=nan\n",
            "cortado": b"largura=1400\naltura=900\nmaximizada=false\nzo",
        }[estragado])
    app, janela = iniciar(ambiente, export, "app")
    ambiente.esperar_tamanho_da_pagina(janela, VERDE, (1280, 820))
    esperar_caixa(ambiente, janela, 200)
    fechar(ambiente, app, janela)
    assert linhas_do_app(app)[1:] == []
    if estragado == "diretorio":
        assert arquivo.is_dir()
    else:
        assert arquivo.read_text() == "largura=1280\naltura=820\nmaximizada=false\nzoom=1\n"


@pytest.mark.tela("1024x768")
def test_tamanho_maior_que_a_tela_fica_do_tamanho_dela(ambiente, export):
    arquivo = ambiente.raiz / "estado" / "app.quorvel.desktop" / "janela.estado"
    arquivo.parent.mkdir(parents=True)
    arquivo.write_text("largura=3000\naltura=2000\nmaximizada=false\nzoom=1\n")
    # Num XDG_STATE_HOME próprio.
    app, janela = iniciar(ambiente, export, "app",
                          extra={"XDG_STATE_HOME": str(ambiente.raiz / "estado")})
    # O GTK reduz o tamanho da janela à área de trabalho: a janela inteira, com a barra de menus,
    # na tela, e a página abaixo da barra.
    esperar(lambda: ambiente.geometria(janela) == (1024, 768), PRAZO,
            lambda: f"janela com {ambiente.geometria(janela)}")
    esperar(lambda: ambiente.tamanho_da_pagina(janela, VERDE)[0] == 1024, PRAZO,
            lambda: f"página com {ambiente.tamanho_da_pagina(janela, VERDE)}")
    assert 700 < ambiente.tamanho_da_pagina(janela, VERDE)[1] < 768
    assert app.linhas()[1:] == []


def test_maximizada_volta_maximizada_com_o_tamanho_de_fora_do_maximizado(ambiente, export):
    arquivo = arquivo_de_estado(ambiente)
    arquivo.parent.mkdir(parents=True)
    lembrado = "largura=1100\naltura=700\nmaximizada=true\nzoom=1\n"
    arquivo.write_text(lembrado)
    app, janela = iniciar(ambiente, export, "app")
    # A janela pede ao gerenciador de janelas para nascer maximizada, com o tamanho guardado como
    # o de fora do maximizado. O Xvfb dos testes não tem gerenciador: ninguém a estica, e ela
    # fica com a página desse tamanho.
    assert set(MAXIMIZADA) <= set(estado_no_x11(ambiente, janela))
    ambiente.esperar_tamanho_da_pagina(janela, VERDE, (1100, 700))
    # Ctrl+Q: o app sai sem fechar a janela, e o estado é guardado do mesmo jeito (o arquivo,
    # já lido, sai do caminho para se ver o que o app escreve).
    arquivo.unlink()
    ambiente.xdotool("windowfocus", "--sync", janela)
    ambiente.xdotool("key", "ctrl+q")
    assert app.esperar_fim() == 0, app.saida()
    assert arquivo.read_text() == lembrado
    assert linhas_do_app(app)[1:] == []
