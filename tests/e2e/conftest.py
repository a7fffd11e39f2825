"""Ambiente dos testes de ponta a ponta da Quorvel desktop.

Cada teste ganha o seu Xvfb, o seu barramento de sessão D-Bus, um HOME temporário com as
pastas XDG e um navegador padrão falso que anota cada endereço recebido. Todo processo
iniciado aqui leva no ambiente uma marca única do teste; a desmontagem encerra quem a tiver.
"""

import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import urllib.parse
import uuid
import zlib
from pathlib import Path

import pytest

RAIZ_DO_REPO = Path(__file__).resolve().parents[2]
EXECUTAVEL = Path(os.environ.get("QUORVEL_DESKTOP",
                                  RAIZ_DO_REPO / "build" / "dev" / "quorvel-desktop"))
CAPTURAS = Path(os.environ.get("QUORVEL_CAPTURAS", RAIZ_DO_REPO / "build" / "dev" / "capturas"))
EXPORT_DE_TESTE = Path(__file__).resolve().parent / "export"
EXPORT_DE_DOWNLOADS = Path(__file__).resolve().parent / "export_downloads"
EXPORT_DE_JANELAS = Path(__file__).resolve().parent / "export_janelas"
# O export de exemplo do repositório, que também é a reserva compilada no binário de dev.
EXPORT_DE_EXEMPLO = RAIZ_DO_REPO / "web"

PORTA = 47563
ORIGEM = f"http://127.0.0.1:{PORTA}"
PREFIXO_DE_LOGIN = "https://auth.quorvel.app/auth/v1/authorize?"
TITULO = "Quorvel"
NOME_DA_MARCA = "QUORVEL_E2E_MARCA"

PRAZO = 30.0
PRAZO_DA_PORTA = 180.0  # outra pessoa pode estar usando a porta: espera ela soltar

# Variáveis do ambiente de quem roda que passam para o app (sanitizers, por exemplo).
PREFIXOS_REPASSADOS = ("ASAN_", "UBSAN_", "TSAN_", "LSAN_", "MSAN_")


def versao(modulo):
    """(maior, menor) e o texto da versão de um módulo do pkg-config (gtk4, webkitgtk-6.0)."""
    saida = subprocess.run(["pkg-config", "--modversion", modulo], capture_output=True,
                           text=True, check=True).stdout.strip()
    return tuple(int(parte) for parte in saida.split(".")[:2]), saida


# O script que uma página de teste põe para avisar (lido por avisos_da_pagina).
AVISAR_NUMERADO = f"""let numero = 0;
const avisar = (texto) => fetch("/__quorvel/abrir-login",
  {{ method: "POST", body: "{PREFIXO_DE_LOGIN}" + (++numero) + "=" + texto }});"""


def avisos_da_pagina(ambiente):
    """Os avisos de uma página de teste, na ordem em que ela os fez. A página avisa com um
    pedido de login numerado (fetch a /__quorvel/abrir-login com PREFIXO_DE_LOGIN + "n=texto"),
    que chega ao navegador falso."""
    numerados = []
    for endereco in ambiente.enderecos_abertos():
        achado = re.fullmatch(re.escape(PREFIXO_DE_LOGIN) + r"(\d+)=(.*)", endereco)
        if achado:
            numerados.append((int(achado.group(1)), achado.group(2)))
    return [texto for _, texto in sorted(numerados)]


def esperar(condicao, prazo, descricao, intervalo=0.05):
    """Repete `condicao` até ela devolver algo verdadeiro; falha com `descricao` no prazo."""
    fim = time.monotonic() + prazo
    while True:
        valor = condicao()
        if valor:
            return valor
        if time.monotonic() >= fim:
            detalhe = descricao() if callable(descricao) else descricao
            raise AssertionError(f"prazo de {prazo:.0f} s esgotado: {detalhe}")
        time.sleep(intervalo)


# --- Porta ---------------------------------------------------------------------------------


def donos_da_porta():
    """Pids dos processos que têm um socket ouvindo em 127.0.0.1:47563."""
    saida = subprocess.run(["ss", "-Hltnp", f"sport = :{PORTA}"], capture_output=True,
                           text=True, check=True).stdout
    return {int(pid) for pid in re.findall(r"pid=(\d+)", saida)}


def porta_ouvindo():
    saida = subprocess.run(["ss", "-Hltn", f"sport = :{PORTA}"], capture_output=True,
                           text=True, check=True).stdout
    return bool(saida.strip())


def esperar_porta_livre():
    esperar(lambda: not porta_ouvindo(), PRAZO_DA_PORTA,
            lambda: f"a porta {PORTA} segue ocupada por {sorted(donos_da_porta())}",
            intervalo=0.5)


# --- Processos marcados ----------------------------------------------------------------------


def processos_com_marca(marca):
    alvo = f"{NOME_DA_MARCA}={marca}".encode() + b"\0"
    pids = []
    for entrada in os.listdir("/proc"):
        if not entrada.isdigit():
            continue
        try:
            with open(f"/proc/{entrada}/environ", "rb") as arquivo:
                if alvo in arquivo.read():
                    pids.append(int(entrada))
        except OSError:
            pass  # processo já acabou, ou zumbi
    return pids


def encerrar_marcados(marca):
    """SIGTERM em quem tem a marca, e SIGKILL em quem sobrar depois de alguns segundos."""
    for sinal_, prazo in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
        for pid in processos_com_marca(marca):
            try:
                os.kill(pid, sinal_)
            except ProcessLookupError:
                pass
        try:
            esperar(lambda: not processos_com_marca(marca), prazo, "processos marcados vivos",
                    intervalo=0.05)
            return
        except AssertionError:
            continue
    sobras = processos_com_marca(marca)
    if sobras:
        raise AssertionError(f"processos do teste que não morreram: {sobras}")


def _saiu_sem_colher(pid):
    return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


def encerrar_grupo(processo, prazo=5.0):
    """Encerra o grupo de `processo` (líder de sessão própria) e o colhe.

    O líder só é colhido no fim: até lá o número do grupo não pode ir para outro processo.
    """
    if processo.returncode is None:
        for sinal_ in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(processo.pid, sinal_)
            except ProcessLookupError:
                break
            try:
                esperar(lambda: _saiu_sem_colher(processo.pid), prazo, "o processo não saiu")
            except AssertionError:
                continue
            # Saiu; os filhos que ficaram no grupo (WebKit) vão junto.
            try:
                os.killpg(processo.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            break
    processo.wait()


# --- Capturas --------------------------------------------------------------------------------


class Imagem:
    """Captura RGB de 8 bits."""

    def __init__(self, largura, altura, dados):
        self.largura = largura
        self.altura = altura
        self.dados = dados

    @classmethod
    def de_ppm(cls, bytes_):
        # P6: "P6 <largura> <altura> <máximo>" e um espaço antes dos pixels.
        campos = []
        posicao = 0
        while len(campos) < 4:
            while bytes_[posicao:posicao + 1].isspace():
                posicao += 1
            if bytes_[posicao:posicao + 1] == b"#":
                posicao = bytes_.index(b"\n", posicao) + 1
                continue
            inicio = posicao
            while not bytes_[posicao:posicao + 1].isspace():
                posicao += 1
            campos.append(bytes_[inicio:posicao])
        if campos[0] != b"P6" or campos[3] != b"255":
            raise ValueError(f"captura em formato inesperado: {campos}")
        largura, altura = int(campos[1]), int(campos[2])
        dados = bytes_[posicao + 1:posicao + 1 + largura * altura * 3]
        if len(dados) != largura * altura * 3:
            raise ValueError("captura truncada")
        return cls(largura, altura, dados)

    def pixel(self, x, y):
        i = (y * self.largura + x) * 3
        return tuple(self.dados[i:i + 3])

    def salvar_png(self, caminho):
        linha = self.largura * 3
        cru = b"".join(b"\0" + self.dados[y * linha:(y + 1) * linha] for y in range(self.altura))

        def bloco(tipo, conteudo):
            return (struct.pack(">I", len(conteudo)) + tipo + conteudo +
                    struct.pack(">I", zlib.crc32(tipo + conteudo) & 0xFFFFFFFF))

        cabeca = struct.pack(">IIBBBBB", self.largura, self.altura, 8, 2, 0, 0, 0)
        Path(caminho).parent.mkdir(parents=True, exist_ok=True)
        Path(caminho).write_bytes(b"\x89PNG\r\n\x1a\n" + bloco(b"IHDR", cabeca) +
                                  bloco(b"IDAT", zlib.compress(cru, 6)) + bloco(b"IEND", b""))


def cor_perto(cor, alvo, tolerancia=8):
    return all(abs(a - b) <= tolerancia for a, b in zip(cor, alvo))


def hex_para_rgb(texto):
    texto = texto.lstrip("#")
    return tuple(int(texto[i:i + 2], 16) for i in (0, 2, 4))


# --- O app -----------------------------------------------------------------------------------


class App:
    """Um processo quorvel-desktop, com o stderr num arquivo."""

    def __init__(self, processo, stderr):
        self.processo = processo
        self.stderr = stderr

    @property
    def pid(self):
        return self.processo.pid

    def saida(self):
        return self.stderr.read_text(errors="replace")

    def linhas(self):
        return self.saida().splitlines()

    def esperar_linha(self, trecho, prazo=PRAZO):
        """A primeira linha do stderr que contém `trecho`."""
        def achar():
            if self.processo.poll() is not None:
                # Saiu: o que tiver escrito é tudo o que vai haver.
                linhas = [l for l in self.linhas() if trecho in l]
                if not linhas:
                    raise AssertionError(
                        f"o app saiu com {self.processo.returncode} sem escrever {trecho!r}:\n"
                        f"{self.saida()}")
                return linhas[0]
            return next((l for l in self.linhas() if trecho in l), None)
        return esperar(achar, prazo, lambda: f"{trecho!r} não apareceu no stderr:\n{self.saida()}")

    def esperar_fim(self, prazo=PRAZO):
        try:
            return self.processo.wait(timeout=prazo)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"o app não saiu em {prazo:.0f} s:\n{self.saida()}") from None


class Ambiente:
    """Display, barramento, HOME e navegador falso de um teste."""

    def __init__(self, raiz, tela="1600x1000"):
        self.raiz = raiz
        self.tela = tela
        self.marca = uuid.uuid4().hex
        self.apps = []
        self.auxiliares = []
        self.home = raiz / "home"
        self.dados = self.home / ".local" / "share"
        self.config = self.home / ".config"
        self.cache = self.home / ".cache"
        self.runtime = self.home / "runtime"
        for pasta in (self.dados, self.config, self.cache, self.runtime):
            pasta.mkdir(parents=True)
        self.runtime.chmod(0o700)
        self.log_do_navegador = raiz / "navegador.log"
        self.log_de_pastas = raiz / "pastas.log"
        self.log_do_gerenciador = raiz / "gerenciador.log"
        # A pasta Downloads do usuário, com um nome que só o user-dirs.dirs conhece.
        self.downloads = self.home / "Baixados"
        (self.config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Baixados"\n')
        # Impressão só para arquivo: sem o CUPS, que sem barramento de sistema fala no stderr.
        (self.config / "gtk-4.0").mkdir()
        (self.config / "gtk-4.0" / "settings.ini").write_text(
            "[Settings]\ngtk-print-backends=file\n")
        self.chave = self.dados / "app.quorvel.desktop" / "instancia.chave"
        self.display = None
        self.barramento = None
        self.caminho_extra = None  # pasta posta na frente do PATH dos processos do teste
        self.wayland = None  # nome do socket do compositor Wayland do teste, se houver

    # Ambiente comum a todo processo do teste: limpo, só com o que o teste decide.
    def ambiente_base(self):
        env = {
            "PATH": ((self.caminho_extra + ":") if self.caminho_extra else "") +
                    os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.dados),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "GIO_USE_VFS": "local",
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            NOME_DA_MARCA: self.marca,
        }
        env.update({k: v for k, v in os.environ.items() if k.startswith(PREFIXOS_REPASSADOS)})
        if self.display:
            env["DISPLAY"] = self.display
        if self.barramento:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.barramento
        if self.wayland:
            env["WAYLAND_DISPLAY"] = self.wayland
        return env

    def montar(self):
        self._iniciar_xvfb()
        self._iniciar_dbus()
        self._instalar_navegador_falso()

    def _iniciar_xvfb(self):
        # -displayfd: o próprio Xvfb escolhe um número livre e o escreve no pipe.
        leitura, escrita = os.pipe()
        try:
            with open(self.raiz / "xvfb.log", "wb") as log:
                processo = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(escrita), "-screen", "0", f"{self.tela}x24",
                     "-nolisten", "tcp"],
                    env=self.ambiente_base(), pass_fds=[escrita], start_new_session=True,
                    stdout=subprocess.DEVNULL, stderr=log)
            self.auxiliares.append(processo)
            os.close(escrita)
            escrita = None
            numero = b""
            fim = time.monotonic() + PRAZO
            while not numero.endswith(b"\n"):
                restante = fim - time.monotonic()
                if restante <= 0 or not select.select([leitura], [], [], restante)[0]:
                    raise AssertionError("o Xvfb não informou o display a tempo")
                pedaco = os.read(leitura, 64)
                if not pedaco:
                    raise AssertionError(
                        f"o Xvfb saiu: {(self.raiz / 'xvfb.log').read_text(errors='replace')}")
                numero += pedaco
        finally:
            os.close(leitura)
            if escrita is not None:
                os.close(escrita)
        self.display = f":{int(numero)}"
        soquete = Path(f"/tmp/.X11-unix/X{int(numero)}")
        esperar(soquete.exists, PRAZO, f"{soquete} não apareceu")

    def _iniciar_dbus(self):
        resultado = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1"],
            env=self.ambiente_base(), capture_output=True, text=True, timeout=PRAZO)
        assert resultado.returncode == 0, f"dbus-daemon falhou: {resultado.stderr}"
        # O daemon leva a marca no ambiente: a desmontagem o encerra com o resto.
        self.barramento = resultado.stdout.split("\n")[0].strip()

    def _instalar_navegador_falso(self):
        """Programas padrão falsos, que só anotam o que receberam: o navegador (http, https,
        mailto) e o de pastas, que também é o dos tipos dos arquivos baixados nos testes (abrir
        um arquivo baixado apareceria no log dele)."""
        aplicativos = self.dados / "applications"
        aplicativos.mkdir(parents=True)
        padroes = {}
        for nome, log, tipos in (
                ("navegador-falso", self.log_do_navegador,
                 ("x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto")),
                ("pastas-falso", self.log_de_pastas,
                 ("inode/directory", "text/csv", "text/plain", "application/octet-stream"))):
            script = self.raiz / f"{nome}.py"
            script.write_text(
                "import sys\n"
                f"with open({str(log)!r}, 'a') as log:\n"
                "    for endereco in sys.argv[1:]:\n"
                "        log.write(endereco + '\\n')\n")
            (aplicativos / f"{nome}.desktop").write_text(
                "[Desktop Entry]\n"
                "Type=Application\n"
                f"Name={nome}\n"
                f'Exec="{sys.executable}" "{script}" %u\n'
                "NoDisplay=true\n"
                "MimeType=" + "".join(t + ";" for t in tipos) + "\n")
            padroes.update({t: f"{nome}.desktop" for t in tipos})
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"{t}={a}\n" for t, a in padroes.items()))
        if shutil.which("update-desktop-database"):
            subprocess.run(["update-desktop-database", str(aplicativos)],
                           env=self.ambiente_base(), capture_output=True, timeout=PRAZO)

    # --- app ---

    def iniciar_weston(self):
        """Um compositor Wayland sem tela (weston, backend headless) só deste teste."""
        self.wayland = "wayland-quorvel"
        processo = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.wayland}",
             "--idle-time=0", "--width=1600", "--height=1000"],
            env=self.ambiente_base(), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=open(self.raiz / "weston.log", "wb"),
            start_new_session=True)
        self.auxiliares.append(processo)
        soquete = self.runtime / self.wayland
        esperar(soquete.exists, PRAZO, lambda: f"o weston não abriu {soquete}: "
                f"{(self.raiz / 'weston.log').read_text(errors='replace')}")

    def iniciar_gerenciador_de_janelas(self, *opcoes):
        """Um gerenciador de janelas mínimo (tela cheia e maximizada do EWMH) neste Xvfb."""
        pronto = self.raiz / "gerenciador_de_janelas.pronto"
        processo = subprocess.Popen(
            ["/usr/bin/python3",
             str(Path(__file__).resolve().parent / "gerenciador_de_janelas_falso.py"), str(pronto),
             *opcoes],
            env=self.ambiente_base(), stdin=subprocess.DEVNULL, start_new_session=True,
            stderr=open(self.raiz / "gerenciador_de_janelas.log", "wb"))
        self.auxiliares.append(processo)
        esperar(pronto.exists, PRAZO, lambda: "o gerenciador de janelas falso não subiu: " +
                (self.raiz / "gerenciador_de_janelas.log").read_text(errors="replace"))

    def iniciar_app(self, web=None, nome="app", sem_display=False, comando=None, extra=None):
        """Inicia o app, ou `comando` que o executa; `web` vira QUORVEL_WEB_DIR (None: ausente);
        `extra` acrescenta (ou, com valor None, tira) variáveis do ambiente."""
        env = self.ambiente_base()
        for nome_da_variavel, valor in (extra or {}).items():
            if valor is None:
                env.pop(nome_da_variavel, None)
            else:
                env[nome_da_variavel] = valor
        if web is not None:
            env["QUORVEL_WEB_DIR"] = str(web)
        if sem_display:
            env.pop("DISPLAY", None)
        stderr = self.raiz / f"{nome}.stderr"
        for tentativa in range(2):
            with open(stderr, "wb") as arquivo:
                processo = subprocess.Popen(comando or [str(EXECUTAVEL)], env=env,
                                            stdin=subprocess.DEVNULL, stdout=arquivo,
                                            stderr=arquivo, start_new_session=True)
            # Raramente, numa rodada inteira, o GTK não conecta a um Xvfb que o xdpyinfo vê
            # (o app sai na hora com a mensagem do display): isso é do ambiente do teste, não
            # do que se testa. Uma segunda tentativa, com o display conferido antes.
            if sem_display or tentativa or not self._display_recusado(processo, stderr):
                break
            subprocess.run(["xdpyinfo"], env=self.ambiente_base(), capture_output=True,
                           timeout=PRAZO)
        app = App(processo, stderr)
        self.apps.append(app)
        return app

    @staticmethod
    def _display_recusado(processo, stderr):
        fim = time.monotonic() + 1.0
        while time.monotonic() < fim and processo.poll() is None and not stderr.stat().st_size:
            time.sleep(0.02)
        if processo.poll() is None:
            return False
        return "não foi possível abrir o display" in stderr.read_text(errors="replace")

    # --- janelas ---

    def xdotool(self, *argumentos):
        return subprocess.run(["xdotool", *argumentos], env=self.ambiente_base(),
                              capture_output=True, text=True, timeout=PRAZO)

    def janelas(self, titulo=TITULO):
        """Janelas visíveis com o título exato `titulo` (uma expressão regular)."""
        resultado = self.xdotool("search", "--onlyvisible", "--name", f"^{titulo}$")
        return resultado.stdout.split()

    def esperar_janelas(self, quantas, prazo=PRAZO, titulo=TITULO):
        def contar():
            janelas = self.janelas(titulo)
            return janelas if len(janelas) == quantas else None
        return esperar(contar, prazo, lambda: f"esperava {quantas} janela(s) {titulo!r}, há "
                                              f"{self.titulos()}")

    def titulos(self):
        """Títulos de todas as janelas visíveis."""
        ids = self.xdotool("search", "--onlyvisible", "--name", ".").stdout.split()
        return [self.xdotool("getwindowname", j).stdout.strip() for j in ids]

    def geometria(self, janela):
        saida = self.xdotool("getwindowgeometry", "--shell", janela).stdout
        valores = dict(l.split("=", 1) for l in saida.split() if "=" in l)
        return int(valores["WIDTH"]), int(valores["HEIGHT"])

    def tamanho_da_pagina(self, janela, cor):
        """Largura e altura pintadas com `cor`, a do fundo da página, ao longo da borda de baixo e
        da borda esquerda: a área da página sem a barra de menus."""
        imagem = self.capturar(janela)
        largura = sum(cor_perto(imagem.pixel(x, imagem.altura - 5), cor)
                      for x in range(imagem.largura))
        altura = sum(cor_perto(imagem.pixel(5, y), cor) for y in range(imagem.altura))
        return largura, altura

    def esperar_tamanho_da_pagina(self, janela, cor, tamanho):
        esperar(lambda: self.tamanho_da_pagina(janela, cor) == tamanho, PRAZO,
                lambda: f"página com {self.tamanho_da_pagina(janela, cor)} em vez de {tamanho}",
                intervalo=0.2)

    def classe_da_janela(self, janela):
        """WM_CLASS da janela (o que liga a janela ao arquivo .desktop no X11)."""
        saida = subprocess.run(["xprop", "-id", janela, "WM_CLASS"], env=self.ambiente_base(),
                               capture_output=True, text=True, timeout=PRAZO).stdout
        return [parte.strip().strip('"') for parte in saida.split("=", 1)[-1].split(",")]

    def icone_da_janela(self, janela):
        """Tamanhos das imagens em _NET_WM_ICON, como "32 x 32"."""
        saida = subprocess.run(["xprop", "-id", janela, "_NET_WM_ICON"], env=self.ambiente_base(),
                               capture_output=True, text=True, timeout=PRAZO).stdout
        return re.findall(r"Icon \((\d+ x \d+)\)", saida)

    def dona_do_dialogo(self, janela):
        """A janela a que um diálogo está preso (WM_TRANSIENT_FOR), ou None."""
        saida = subprocess.run(["xprop", "-id", janela, "WM_TRANSIENT_FOR"],
                               env=self.ambiente_base(), capture_output=True, text=True,
                               timeout=PRAZO).stdout
        achado = re.search(r"window id # (0x[0-9a-fA-F]+)", saida)
        return int(achado.group(1), 16) if achado else None

    def pedir_para_fechar(self, janela):
        """O botão de fechar do gerenciador de janelas: WM_DELETE_WINDOW para a janela."""
        from Xlib import X, display, protocol
        tela = display.Display(self.display)
        try:
            alvo = tela.create_resource_object("window", int(janela))
            protocolos = tela.intern_atom("WM_PROTOCOLS")
            fechar = tela.intern_atom("WM_DELETE_WINDOW")
            alvo.send_event(protocol.event.ClientMessage(
                window=alvo, client_type=protocolos,
                data=(32, [fechar, X.CurrentTime, 0, 0, 0])), event_mask=X.NoEventMask)
            tela.sync()
        finally:
            tela.close()

    def pid_da_janela(self, janela):
        saida = self.xdotool("getwindowpid", janela).stdout.strip()
        return int(saida) if saida else None

    def capturar(self, janela="root"):
        resultado = subprocess.run(["import", "-window", janela, "-depth", "8", "ppm:-"],
                                   env=self.ambiente_base(), capture_output=True, timeout=PRAZO)
        assert resultado.returncode == 0, resultado.stderr.decode(errors="replace")
        return Imagem.de_ppm(resultado.stdout)

    # --- navegador falso ---

    def enderecos_abertos(self):
        try:
            return self.log_do_navegador.read_text().splitlines()
        except FileNotFoundError:
            return []

    def esperar_endereco(self, endereco, vezes=1, prazo=PRAZO):
        esperar(lambda: self.enderecos_abertos().count(endereco) >= vezes, prazo,
                lambda: f"o navegador falso não recebeu {endereco!r} {vezes}x; recebeu "
                        f"{self.enderecos_abertos()}; stderr dos apps: "
                        f"{[a.saida() for a in self.apps]}")

    def trocar_programa_padrao(self, tipo, nome, script):
        """Põe um script de shell como o programa padrão de `tipo` (no lugar do falso)."""
        caminho = self.raiz / f"{nome}.sh"
        caminho.write_text(script)
        (self.dados / "applications" / f"{nome}.desktop").write_text(
            "[Desktop Entry]\nType=Application\n"
            f"Name={nome}\nExec=/bin/sh {caminho} %u\nNoDisplay=true\nMimeType={tipo};\n")
        lista = self.config / "mimeapps.list"
        linhas = [l for l in lista.read_text().splitlines() if not l.startswith(f"{tipo}=")]
        lista.write_text("\n".join(linhas + [f"{tipo}={nome}.desktop"]) + "\n")

    # --- gerenciador de arquivos falso ---

    def iniciar_gerenciador_de_arquivos(self):
        """Um serviço no barramento de sessão com o nome org.freedesktop.FileManager1, que anota
        cada URI recebida em ShowItems."""
        pronto = self.raiz / "gerenciador.pronto"
        processo = subprocess.Popen(
            ["/usr/bin/python3", str(Path(__file__).resolve().parent / "gerenciador_falso.py"),
             str(self.log_do_gerenciador), str(pronto)],
            env=self.ambiente_base(), stdin=subprocess.DEVNULL, start_new_session=True)
        self.auxiliares.append(processo)
        esperar(pronto.exists, PRAZO, "o gerenciador de arquivos falso não pegou o nome")

    def baixados(self):
        """Nomes na pasta Downloads (vazia enquanto ela não existe)."""
        if not self.downloads.is_dir():
            return []
        return sorted(p.name for p in self.downloads.iterdir())

    def itens_mostrados(self):
        """Caminhos que o gerenciador de arquivos falso recebeu para selecionar."""
        try:
            uris = self.log_do_gerenciador.read_text().splitlines()
        except FileNotFoundError:
            return []
        return [Path(urllib.parse.unquote(urllib.parse.urlparse(u).path)) for u in uris]

    def enderecos_de_pastas(self):
        """O que o programa padrão de pastas (e dos tipos baixados) recebeu, como caminhos."""
        try:
            linhas = self.log_de_pastas.read_text().splitlines()
        except FileNotFoundError:
            return []
        return [Path(urllib.parse.unquote(urllib.parse.urlparse(l).path)) for l in linhas]

    # --- fim ---

    def desmontar(self):
        for app in self.apps:
            encerrar_grupo(app.processo)
        try:
            encerrar_marcados(self.marca)
        finally:
            for processo in self.auxiliares:
                encerrar_grupo(processo)


@pytest.fixture
def ambiente(tmp_path, request):
    if not EXECUTAVEL.is_file():
        pytest.fail(f"executável não encontrado: {EXECUTAVEL} (defina QUORVEL_DESKTOP)")
    esperar_porta_livre()
    # @pytest.mark.tela("LxA"): uma tela de outro tamanho que a padrão (1600x1000).
    tela = request.node.get_closest_marker("tela")
    ambiente = Ambiente(tmp_path, *(tela.args if tela else ()))
    try:
        ambiente.montar()
        yield ambiente
    finally:
        ambiente.desmontar()


def copiar_export(origem, destino):
    """Cópia de um export de teste, com o comandos.js que as páginas de comandos usam."""
    shutil.copytree(origem, destino)
    shutil.copy(Path(__file__).resolve().parent / "comum" / "comandos.js", destino)
    return destino


@pytest.fixture
def export_de_downloads(tmp_path):
    """Cópia do export dos testes de download: o teste escreve nela os arquivos e comandos.json."""
    return copiar_export(EXPORT_DE_DOWNLOADS, tmp_path / "export_downloads")


@pytest.fixture
def export_de_janelas(tmp_path):
    """Cópia do export dos testes de janelas novas, onde o teste escreve comandos.json."""
    return copiar_export(EXPORT_DE_JANELAS, tmp_path / "export_janelas")


class Comandos:
    """Fila de comandos que a página de um export de teste executa, cada um uma vez."""

    def __init__(self, export):
        self.export = export
        self.lista = []

    def enviar(self, comando):
        self.lista.append(comando)
        temporario = self.export / ".comandos.tmp"
        temporario.write_text(json.dumps(self.lista))
        os.replace(temporario, self.export / "comandos.json")


@pytest.fixture
def export_de_teste(tmp_path):
    """Cópia do export mínimo, onde o teste pode escrever o arquivo de liberação."""
    destino = tmp_path / "export"
    shutil.copytree(EXPORT_DE_TESTE, destino)
    return destino
