"""Início do app (as quatro saídas) e o caminho do login pelo navegador padrão."""

import os
import re
import selectors
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request

import pytest

from conftest import (CAPTURAS, EXECUTAVEL, EXPORT_DE_EXEMPLO, ORIGEM, PORTA, PRAZO,
                      PRAZO_DA_PORTA, PREFIXO_DE_LOGIN, RAIZ_DO_REPO, cor_perto, donos_da_porta,
                      esperar, hex_para_rgb, processos_com_marca)

AZUL = hex_para_rgb("#005DED")
CLASSE_DO_DESKTOP = re.search(
    r"^StartupWMClass=(.*)$",
    (RAIZ_DO_REPO / "empacotamento" / "app.quorvel.desktop.desktop").read_text(), re.M)[1]
FUNDO_DO_EXEMPLO = hex_para_rgb("#F3F6FB")
VERDE_DO_TESTE = hex_para_rgb("#1E7B34")  # fundo do export dos testes
AGENTE_DO_FIREFOX = "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"
LOGIN_DO_INICIO = PREFIXO_DE_LOGIN + "teste=inicio"


def pedir_retorno(consulta):
    """GET /auth/callback?<consulta> como um navegador comum: (status, corpo)."""
    abridor = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    pedido = urllib.request.Request(f"{ORIGEM}/auth/callback?{consulta}",
                                    headers={"User-Agent": AGENTE_DO_FIREFOX})
    try:
        with abridor.open(pedido, timeout=PRAZO) as resposta:
            return resposta.status, resposta.read().decode()
    except urllib.error.HTTPError as erro:
        return erro.code, erro.read().decode(errors="replace")


def test_servindo_abre_a_janela_principal_na_origem_local(ambiente, export_de_teste):
    app = ambiente.iniciar_app(web=export_de_teste)
    assert app.esperar_linha("[quorvel] servindo") == \
        f"[quorvel] servindo {export_de_teste} em {ORIGEM}"

    [janela] = ambiente.esperar_janelas(1)
    # 1280×820 é a área da página; a barra de menus fica acima dela, dentro da janela.
    ambiente.esperar_tamanho_da_pagina(janela, VERDE_DO_TESTE, (1280, 820))
    largura, altura = ambiente.geometria(janela)
    assert largura == 1280 and 820 < altura < 850  # uma barra de menus só
    assert ambiente.pid_da_janela(janela) == app.pid
    # A classe da janela é a que o arquivo .desktop diz (o painel agrupa as janelas sob o ícone).
    assert ambiente.classe_da_janela(janela) == ["quorvel-desktop", CLASSE_DO_DESKTOP]
    # Ícone da janela embutido no executável (sem depender dos ícones instalados).
    assert "32 x 32" in ambiente.icone_da_janela(janela)
    # O servidor só aceita o pedido de login da origem local com o agente do shell: o endereço
    # no navegador falso prova que a página rodou ali.
    ambiente.esperar_endereco(LOGIN_DO_INICIO)
    assert ambiente.chave.is_file()
    assert app.pid in donos_da_porta()


def test_so_o_processo_do_app_segura_a_porta(ambiente, export_de_teste):
    # O socket que ouve na porta não pode passar para os processos filhos (os do WebKit, o
    # navegador): um deles vivo depois do app mantém a porta presa sem ninguém atender.
    app = ambiente.iniciar_app(web=export_de_teste)
    app.esperar_linha("[quorvel] servindo")
    ambiente.esperar_endereco(LOGIN_DO_INICIO)  # WebKit já subiu e a página já pediu
    donos = donos_da_porta()
    nomes = {pid: _nome_do_processo(pid) for pid in donos}
    assert donos == {app.pid}, f"processos com o socket da porta: {nomes}"


def _nome_do_processo(pid):
    try:
        with open(f"/proc/{pid}/comm") as arquivo:
            return arquivo.read().strip()
    except OSError:
        return "?"


def test_segunda_instancia_usa_o_servidor_da_primeira(ambiente, export_de_teste):
    primeira = ambiente.iniciar_app(web=export_de_teste, nome="primeira")
    primeira.esperar_linha("[quorvel] servindo")
    ambiente.esperar_janelas(1)
    ambiente.esperar_endereco(LOGIN_DO_INICIO)

    segunda = ambiente.iniciar_app(web=export_de_teste, nome="segunda")
    assert segunda.esperar_linha("ocupada") == (
        f"[quorvel] porta {PORTA} ocupada por outra instância; usando o servidor existente")
    janelas = ambiente.esperar_janelas(2)
    assert {ambiente.pid_da_janela(j) for j in janelas} == {primeira.pid, segunda.pid}
    for janela in janelas:
        ambiente.esperar_tamanho_da_pagina(janela, VERDE_DO_TESTE, (1280, 820))
    # A janela da segunda carrega as páginas do servidor da primeira, na mesma origem.
    ambiente.esperar_endereco(LOGIN_DO_INICIO, vezes=2)

    donos = donos_da_porta()
    assert primeira.pid in donos
    assert not any(os.getpgid(pid) == segunda.pid for pid in donos), donos
    assert "servindo" not in segunda.saida()
    assert segunda.processo.poll() is None


def test_segunda_instancia_assume_a_porta_quando_a_primeira_fecha(ambiente, export_de_teste):
    primeira = ambiente.iniciar_app(web=export_de_teste, nome="primeira")
    primeira.esperar_linha("[quorvel] servindo")
    ambiente.esperar_endereco(LOGIN_DO_INICIO)
    segunda = ambiente.iniciar_app(web=export_de_teste, nome="segunda")
    segunda.esperar_linha("ocupada por outra instância")
    ambiente.esperar_endereco(LOGIN_DO_INICIO, vezes=2)
    janelas = ambiente.esperar_janelas(2)
    [da_primeira] = [j for j in janelas if ambiente.pid_da_janela(j) == primeira.pid]

    # O usuário fecha a primeira janela (Ctrl+W): o processo dela sai e leva o servidor.
    ambiente.xdotool("windowfocus", "--sync", da_primeira)
    ambiente.xdotool("key", "ctrl+w")
    assert primeira.esperar_fim() == 0, primeira.saida()
    assert segunda.esperar_linha("[quorvel] servindo") == \
        f"[quorvel] servindo {export_de_teste} em {ORIGEM}"
    assert donos_da_porta() == {segunda.pid}

    # A página da segunda recarrega, servida por ela, e roda de novo (o pedido de login chega
    # ao navegador pelos ganchos da segunda).
    [janela] = ambiente.esperar_janelas(1)
    ambiente.xdotool("windowfocus", "--sync", janela)
    ambiente.xdotool("key", "F5")
    ambiente.esperar_endereco(LOGIN_DO_INICIO, vezes=3)
    assert segunda.processo.poll() is None


class OuvinteMudo:
    """Outro programa na porta: aceita conexões, lê o que chega e nunca responde.

    Só contam as conexões de processos do teste: outros processos da máquina podem bater na
    porta enquanto esperam por ela.
    """

    def __init__(self, marca):
        self.marca = marca
        self.recebido = {}  # socket -> [instante, é do teste, bytes lidos]
        self.trava = threading.Lock()
        self.parar = threading.Event()
        self.soquete = esperar(self._ligar, PRAZO_DA_PORTA, f"não consegui ligar a porta {PORTA}",
                               intervalo=0.5)
        self.thread = threading.Thread(target=self._atender, daemon=True)
        self.thread.start()

    @staticmethod
    def _ligar():
        soquete = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        soquete.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            soquete.bind(("127.0.0.1", PORTA))
        except OSError:
            soquete.close()
            return None
        soquete.listen(16)
        return soquete

    def _do_teste(self, conexao):
        # O cliente espera a resposta com a conexão aberta: o ss ainda acha o dono dela.
        porta_do_cliente = conexao.getpeername()[1]
        saida = subprocess.run(["ss", "-Htnp", f"sport = :{porta_do_cliente}"],
                               capture_output=True, text=True).stdout
        donos = {int(pid) for pid in re.findall(r"pid=(\d+)", saida)}
        return bool(donos & set(processos_com_marca(self.marca)))

    def _atender(self):
        seletor = selectors.DefaultSelector()
        seletor.register(self.soquete, selectors.EVENT_READ)
        while not self.parar.is_set():
            for chave, _ in seletor.select(timeout=0.05):
                if chave.fileobj is self.soquete:
                    conexao, _ = self.soquete.accept()
                    registro = [time.monotonic(), self._do_teste(conexao), b""]
                    with self.trava:
                        self.recebido[conexao] = registro
                    seletor.register(conexao, selectors.EVENT_READ)
                    continue
                try:
                    dados = chave.fileobj.recv(4096)
                except OSError:
                    dados = b""
                if not dados:
                    seletor.unregister(chave.fileobj)  # fica aberta, sem resposta
                with self.trava:
                    self.recebido[chave.fileobj][2] += dados
        seletor.close()

    def pedidos(self):
        """(instante, bytes) das conexões do teste, na ordem em que chegaram."""
        with self.trava:
            return sorted((t, dados) for t, nosso, dados in self.recebido.values() if nosso)

    def fechar(self):
        self.parar.set()
        self.thread.join(timeout=5)
        self.soquete.close()
        with self.trava:
            for conexao in self.recebido:
                conexao.close()


@pytest.fixture
def ouvinte_mudo(ambiente):
    ouvinte = OuvinteMudo(ambiente.marca)
    try:
        yield ouvinte
    finally:
        ouvinte.fechar()


def test_porta_de_outro_programa_mostra_a_janela_azul_da_memoria(ambiente, export_de_teste,
                                                                   ouvinte_mudo):
    app = ambiente.iniciar_app(web=export_de_teste)
    linha = app.esperar_linha("ocupada", prazo=PRAZO)
    linha_em = time.monotonic()
    assert linha == (f"[quorvel] porta {PORTA} ocupada por outro programa; "
                     "a janela não abre nessa origem")
    # A sonda: um único pedido do desafio, que dura no máximo 2 s (folga para a máquina
    # carregada).
    [(sonda_em, sonda)] = ouvinte_mudo.pedidos()
    assert sonda.startswith(b"GET /__quorvel/instancia?desafio=")
    assert linha_em - sonda_em < 3.5

    [janela] = ambiente.esperar_janelas(1)
    # A página azul inteira tem 720×480 (a barra de menus fica acima).
    ambiente.esperar_tamanho_da_pagina(janela, AZUL, (720, 480))
    assert ambiente.pid_da_janela(janela) == app.pid

    imagem = ambiente.capturar(janela)
    imagem.salvar_png(CAPTURAS / "porta_ocupada.png")
    topo = imagem.altura - 480
    texto_branco = any(min(imagem.pixel(x, y)) > 220
                       for y in range(topo + 140, topo + 360, 2) for x in range(100, 620, 2))
    assert texto_branco, "sem texto branco no meio da janela"

    # A página veio da memória: depois da sonda, o app não falou mais com a porta.
    assert len(ouvinte_mudo.pedidos()) == 1
    assert ambiente.janelas() == [janela]
    assert ambiente.enderecos_abertos() == []
    assert app.processo.poll() is None


@pytest.mark.parametrize("variavel", ["XDG_DATA_HOME", "XDG_CACHE_HOME"])
def test_diretorio_do_usuario_que_e_um_arquivo_nao_derruba_a_pagina(ambiente, export_de_teste,
                                                                     variavel):
    # O sandbox do processo da página monta pastas debaixo desses diretórios e abortava o
    # processo quando um deles era um arquivo.
    arquivo = ambiente.raiz / "nao-e-diretorio"
    arquivo.write_text("x")
    app = ambiente.iniciar_app(web=export_de_teste, extra={variavel: str(arquivo)})
    app.esperar_linha("[quorvel] servindo")
    ambiente.esperar_endereco(LOGIN_DO_INICIO)  # a página rodou
    [janela] = ambiente.esperar_janelas(1)
    ambiente.esperar_tamanho_da_pagina(janela, VERDE_DO_TESTE, (1280, 820))
    assert app.processo.poll() is None
    assert "bwrap" not in app.saida()


@pytest.mark.parametrize("caso", ["sem_export", "sem_display", "sem_diretorio_gravavel"])
def test_falha_ao_iniciar_sai_com_101_sem_deixar_rastro(ambiente, caso):
    if caso == "sem_diretorio_gravavel":
        # Nem os diretórios do usuário nem o da sessão aceitam os dados do motor web.
        arquivo = ambiente.raiz / "nao-e-diretorio"
        arquivo.write_text("x")
        app = ambiente.iniciar_app(web=None, extra={
            "XDG_DATA_HOME": str(arquivo / "dados"), "XDG_CACHE_HOME": str(arquivo / "cache"),
            "XDG_RUNTIME_DIR": str(arquivo / "sessao")})
        mensagem = ("erro ao iniciar a Quorvel desktop: nenhum diretório gravável para os dados "
                    f"do motor web ({arquivo}/dados/app.quorvel.desktop")
    elif caso == "sem_export":
        # A reserva compilada no binário (o web/ do repositório) e a pasta de recursos ao lado
        # do executável ficam escondidas num namespace de montagem só deste processo.
        if os.geteuid() != 0:
            pytest.skip("esconder o export de reserva exige root (unshare + mount)")
        recursos = EXECUTAVEL.parent.parent / "share" / "quorvel-desktop" / "web"
        escondidas = [str(p) for p in (EXPORT_DE_EXEMPLO, recursos) if p.is_dir()]
        comando = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   'for d in "$@"; do mount -t tmpfs none "$d" || exit 99; done; exec "$0"',
                   str(EXECUTAVEL), *escondidas]
        app = ambiente.iniciar_app(web=None, comando=comando)
        mensagem = ("export do web não encontrado: rode `pnpm desktop:export` "
                    "(ou defina QUORVEL_WEB_DIR)")
    else:
        app = ambiente.iniciar_app(web=None, sem_display=True)
        mensagem = "erro ao iniciar a Quorvel desktop: "

    assert app.esperar_fim() == 101, app.saida()
    assert mensagem in app.saida()
    assert not ambiente.chave.exists()
    assert not (donos_da_porta() & set(processos_com_marca(ambiente.marca)))
    assert ambiente.janelas() == []


def test_login_pelo_navegador_volta_para_a_janela_principal(ambiente, export_de_teste):
    app = ambiente.iniciar_app(web=export_de_teste)
    app.esperar_linha("[quorvel] servindo")
    ambiente.esperar_endereco(LOGIN_DO_INICIO)

    status, corpo = pedir_retorno("code=abc123&state=x")
    assert status == 200 and "Login recebido" in corpo
    # A página em /auth/callback só pede de novo depois da liberação: até lá nenhum login
    # está aberto, e o mesmo link já venceu.
    status, corpo = pedir_retorno("code=abc123&state=x")
    assert status == 200 and "Este link de login venceu" in corpo

    (export_de_teste / "liberar-retorno.txt").write_text("liberado\n")
    retorno = PREFIXO_DE_LOGIN + "retorno=code%3Dabc123%26state%3Dx"
    ambiente.esperar_endereco(retorno)
    assert ambiente.enderecos_abertos() == [LOGIN_DO_INICIO, retorno]
    assert len(ambiente.janelas()) == 1


def test_captura_da_janela_principal_com_o_export_de_exemplo(ambiente):
    app = ambiente.iniciar_app(web=EXPORT_DE_EXEMPLO)
    app.esperar_linha("[quorvel] servindo")
    [janela] = ambiente.esperar_janelas(1)

    # Pronta quando a faixa azul do topo aparece e duas capturas seguidas são iguais.
    anterior = [None]

    def estavel():
        imagem = ambiente.capturar(janela)
        faixa = [y for y in range(0, 200) if cor_perto(imagem.pixel(8, y), AZUL)]
        igual = anterior[0] is not None and anterior[0].dados == imagem.dados
        anterior[0] = imagem
        return (imagem, faixa) if faixa and igual else None

    imagem, faixa = esperar(estavel, PRAZO, "a página de exemplo não terminou de desenhar",
                            intervalo=0.3)
    imagem.salvar_png(CAPTURAS / "janela_principal.png")
    # A barra do topo (64 px, contínua) abaixo da barra de menus, e o fundo da página embaixo.
    assert faixa[0] > 0, "a faixa azul encostou no topo: sem barra de menus?"
    assert faixa == list(range(faixa[0], faixa[0] + 64)), faixa
    assert cor_perto(imagem.pixel(8, faixa[-1] + 20), FUNDO_DO_EXEMPLO)
