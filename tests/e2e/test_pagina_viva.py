"""O processo da página (WebKitWebProcess) que cai ou é morto: a janela recarrega a página, e se
ela cair de novo logo em seguida, mostra a página embutida com o botão "Recarregar"."""

import os
import signal

from conftest import PRAZO, PREFIXO_DE_LOGIN, cor_perto, esperar, hex_para_rgb

LOGIN_DO_INICIO = PREFIXO_DE_LOGIN + "teste=inicio"
FUNDO_DA_PAGINA_PAROU = hex_para_rgb("#F3F6FB")
AZUL_DO_BOTAO = hex_para_rgb("#005DED")


def processo_da_pagina(app):
    """O WebKitWebProcess descendente do app (entre eles pode haver o bwrap do sandbox; o nome
    no /proc é cortado em 15 letras)."""
    pais, nomes = {}, {}
    for entrada in os.listdir("/proc"):
        if not entrada.isdigit():
            continue
        try:
            with open(f"/proc/{entrada}/stat") as arquivo:
                pais[int(entrada)] = int(arquivo.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entrada}/comm") as arquivo:
                nomes[int(entrada)] = arquivo.read().strip()
        except OSError:
            continue

    def descende_do_app(pid):
        while pid > 1:
            pid = pais.get(pid, 0)
            if pid == app.pid:
                return True
        return False
    for pid, nome in nomes.items():
        if nome.startswith("WebKitWebProces") and descende_do_app(pid):
            return pid
    return None


def matar_a_pagina(app):
    pid = esperar(lambda: processo_da_pagina(app), PRAZO, "sem processo da página")
    os.kill(pid, signal.SIGKILL)
    # Espera o processo novo (o recarregamento) ou nenhum (a página embutida também usa um).
    esperar(lambda: processo_da_pagina(app) != pid, PRAZO, "o processo morto continua lá")


def test_pagina_morta_volta_e_na_segunda_queda_seguida_mostra_recarregar(ambiente,
                                                                        export_de_teste):
    app = ambiente.iniciar_app(web=export_de_teste)
    [janela] = ambiente.esperar_janelas(1)
    ambiente.esperar_endereco(LOGIN_DO_INICIO)  # o script da página rodou

    matar_a_pagina(app)
    # A página voltou e o script dela rodou de novo.
    ambiente.esperar_endereco(LOGIN_DO_INICIO, vezes=2)
    assert app.esperar_linha("[quorvel] o processo da página terminou") == \
        "[quorvel] o processo da página terminou: caiu"

    # Caiu de novo logo depois: a página embutida, com o botão.
    matar_a_pagina(app)

    def botao():
        imagem = ambiente.capturar(janela)
        pontos = [(x, y) for y in range(0, imagem.altura, 4) for x in range(0, imagem.largura, 4)
                  if cor_perto(imagem.pixel(x, y), AZUL_DO_BOTAO)]
        if not pontos or not cor_perto(imagem.pixel(5, imagem.altura - 5), FUNDO_DA_PAGINA_PAROU):
            return None
        return pontos[len(pontos) // 2]
    x, y = esperar(botao, PRAZO, "a página embutida não apareceu")
    assert ambiente.enderecos_abertos().count(LOGIN_DO_INICIO) == 2
    assert [l for l in app.linhas() if "processo da página" in l] == \
        ["[quorvel] o processo da página terminou: caiu"] * 2

    # O botão leva de volta à página de antes, que roda de novo.
    ambiente.xdotool("mousemove", "--window", janela, str(x), str(y), "click", "1")
    ambiente.esperar_endereco(LOGIN_DO_INICIO, vezes=3)
