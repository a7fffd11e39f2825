"""Janelas novas pedidas pelas páginas: relatórios (que imprimem sozinhos quando abertos numa
página vazia), endereços que saem para o programa padrão e os que não saem."""

import time

import pytest

from conftest import CAPTURAS, ORIGEM, PRAZO, PREFIXO_DE_LOGIN, Comandos, esperar

# O diálogo de impressão do GTK (o título segue a língua do ambiente dos testes).
DIALOGO_DE_IMPRESSAO = "(Print|Imprimir)"
# Quanto esperar para afirmar que algo NÃO aconteceu: bem mais que os 400 ms da impressão.
FOLGA = 2.0


def iniciar(ambiente, export):
    app = ambiente.iniciar_app(web=export)
    app.esperar_linha("[quorvel] servindo")
    ambiente.esperar_janelas(1)
    return app, Comandos(export)


def resultado(ambiente, marca, esperado):
    """Espera a página contar o que o window.open de `marca` devolveu."""
    ambiente.esperar_endereco(f"{PREFIXO_DE_LOGIN}janela={marca}&resultado={esperado}")


def test_relatorio_em_pagina_vazia_ganha_titulo_e_imprime_uma_vez(ambiente, export_de_janelas):
    app, comandos = iniciar(ambiente, export_de_janelas)
    comandos.enviar({"abrir": "", "marca": "vazia",
                     "escrever": "<title>\n  Relatório de junho \t</title><p>139 pedidos</p>"})
    resultado(ambiente, "vazia", "objeto")
    [relatorio] = ambiente.esperar_janelas(1, titulo="Relatório de junho")  # aparado
    [dialogo] = ambiente.esperar_janelas(1, titulo=DIALOGO_DE_IMPRESSAO)
    assert ambiente.dona_do_dialogo(dialogo) == int(relatorio)  # preso ao relatório

    comandos.enviar({"titulo": "Relatório de julho", "marca": "vazia"})
    ambiente.esperar_janelas(1, titulo="Relatório de julho")
    time.sleep(FOLGA)
    assert len(ambiente.janelas(DIALOGO_DE_IMPRESSAO)) == 1  # não imprime de novo
    ambiente.capturar().salvar_png(CAPTURAS / "relatorio_com_dialogo.png")
    assert app.linhas()[1:] == []


# Uma tela mais alta que a janela: na de 1000, a janela seria cortada e a página também.
@pytest.mark.tela("1600x1200")
def test_relatorio_sem_tamanho_pedido_tem_a_pagina_de_900_por_1000(ambiente, export_de_janelas):
    _, comandos = iniciar(ambiente, export_de_janelas)
    comandos.enviar({"abrir": "/relatorio.html", "marca": "sem-tamanho"})
    resultado(ambiente, "sem-tamanho", "objeto")
    [relatorio] = ambiente.esperar_janelas(1, titulo="Relatório local")
    # O fundo branco do relatório é a página; a barra de menus fica de fora.
    ambiente.esperar_tamanho_da_pagina(relatorio, (255, 255, 255), (900, 1000))


def test_relatorio_da_origem_local_com_o_tamanho_pedido_nao_imprime(ambiente, export_de_janelas):
    _, comandos = iniciar(ambiente, export_de_janelas)
    comandos.enviar({"abrir": "/relatorio.html?filtro[ano]=2024", "marca": "local",
                     "recursos": "width=500,height=400"})
    resultado(ambiente, "local", "objeto")
    [relatorio] = ambiente.esperar_janelas(1, titulo="Relatório local")
    largura, altura = ambiente.geometria(relatorio)
    assert largura == 500 and 400 < altura < 430  # a página pedida e a barra de menus
    time.sleep(FOLGA)
    assert ambiente.janelas(DIALOGO_DE_IMPRESSAO) == []
    assert ambiente.enderecos_abertos() == [f"{PREFIXO_DE_LOGIN}janela=local&resultado=objeto"]


def test_enderecos_de_fora_vao_ao_programa_padrao_e_o_script_recebe_null(ambiente,
                                                                        export_de_janelas):
    app, comandos = iniciar(ambiente, export_de_janelas)
    casos = {
        "https": ("https://quorvel.app/precos?plano=anual#topo", True),
        "mailto": ("mailto:suporte@quorvel.app?subject=Ajuda", True),
        "tel": ("tel:+551140004000", False),
        "localhost": ("http://localhost:47563/relatorio.html", True),
        "outra-porta": ("http://127.0.0.1:47564/", True),
        # O que a RFC 3986 recusa e o WHATWG aceita; sai com o texto que a página deu.
        "colchetes": ("https://quorvel.app/busca?filter[status]=open&q={a|b}^2#x[1]", True),
        "file": ("file:///etc/hostname", False),
    }
    for marca, (endereco, _) in casos.items():
        comandos.enviar({"abrir": endereco, "marca": marca})
    for marca in casos:
        resultado(ambiente, marca, "null")
    abertos = ambiente.enderecos_abertos()
    for marca, (endereco, sai) in casos.items():
        assert (endereco in abertos) == sai, marca
    assert ambiente.janelas(".+") == ambiente.janelas()  # só a principal
    assert app.linhas()[1:] == []


def test_dentro_do_relatorio_links_vao_para_fora_e_downloads_sao_revelados(ambiente,
                                                                          export_de_janelas):
    ambiente.iniciar_gerenciador_de_arquivos()
    _, comandos = iniciar(ambiente, export_de_janelas)
    comandos.enviar({"abrir": "/relatorio.html?baixar", "marca": "relatorio"})
    [relatorio] = ambiente.esperar_janelas(1, titulo="Relatório local")
    salvo = ambiente.downloads / "dados-do-relatorio.csv"
    esperar(lambda: ambiente.itens_mostrados() == [salvo], PRAZO,
            lambda: f"mostrados: {ambiente.itens_mostrados()}")
    assert salvo.read_text() == "mes;total\n6;139\n"

    # Um clique de verdade no link target=_blank que cobre a página do relatório.
    ambiente.xdotool("mousemove", "--window", relatorio, "200", "300", "click", "1")
    ambiente.esperar_endereco("https://externo.example/de-dentro-do-relatorio")
    time.sleep(FOLGA)
    assert sorted(ambiente.titulos()) == ["Quorvel", "Relatório local"]


def test_links_sem_alvo_para_esquemas_de_fora_saem_sem_navegar(ambiente, export_de_janelas):
    # A página principal navega para mailto: e tel: (como um link comum): o mailto sai para o
    # programa padrão, o tel não vai a lugar nenhum, e a página continua onde estava.
    (export_de_janelas / "links.html").write_text(
        "<!doctype html><title>Quorvel</title><script>"
        "location.href = 'mailto:contato@quorvel.app';"
        "setTimeout(() => { location.href = 'tel:+551140004000'; }, 300);"
        "setTimeout(() => fetch('/__quorvel/abrir-login', {method: 'POST', body: "
        f"'{PREFIXO_DE_LOGIN}ainda=' + encodeURIComponent(location.pathname)}}), 1000);"
        "</script>")
    _, comandos = iniciar(ambiente, export_de_janelas)
    comandos.enviar({"abrir": f"{ORIGEM}/links.html", "marca": "links"})
    ambiente.esperar_endereco(f"{PREFIXO_DE_LOGIN}ainda=%2Flinks.html")
    assert "mailto:contato@quorvel.app" in ambiente.enderecos_abertos()
    assert not any(e.startswith("tel:") for e in ambiente.enderecos_abertos())


def test_ctrl_p_imprime_a_pagina_da_janela(ambiente, export_de_janelas):
    app, _ = iniciar(ambiente, export_de_janelas)
    [janela] = ambiente.janelas()
    ambiente.xdotool("windowfocus", "--sync", janela)
    ambiente.xdotool("key", "ctrl+p")
    [dialogo] = ambiente.esperar_janelas(1, titulo=DIALOGO_DE_IMPRESSAO)
    assert ambiente.dona_do_dialogo(dialogo) == int(janela)
    # Cancelar pelo botão (Alt+C, o atalho dele). Com Esc, o WebKitGTK deste Debian destrói o
    # diálogo duas vezes e o GTK escreve um CRITICAL no stderr.
    ambiente.xdotool("windowfocus", "--sync", dialogo)
    ambiente.xdotool("key", "alt+c")
    esperar(lambda: not ambiente.janelas(DIALOGO_DE_IMPRESSAO), PRAZO, "o diálogo não fechou")
    assert app.linhas()[1:] == []
