"""A janela do app é uma fronteira: nada de outra origem aparece, age ou trava dentro dela. Um
site de fora de verdade (outra porta, outro nome: localhost) anota cada pedido que recebe; o que
vai para fora passa pelo navegador padrão falso, uma vez, sem o app ter pedido nada antes."""

import http.server
import os
import sqlite3
import stat
import threading
import time
import urllib.parse

import pytest

from conftest import AVISAR_NUMERADO, PRAZO, avisos_da_pagina, esperar


class SiteDeFora:
    """Anota (método, caminho, corpo) de cada pedido; alguns caminhos demoram, pedem senha ou
    mandam cabeçalhos estranhos."""

    def __init__(self):
        self.pedidos = []
        site = self

        class Tratador(http.server.BaseHTTPRequestHandler):
            def log_message(self, *argumentos):
                pass

            def responder(self):
                tamanho = int(self.headers.get("Content-Length") or 0)
                corpo = self.rfile.read(tamanho).decode(errors="replace") if tamanho else ""
                site.pedidos.append((self.command, self.path, corpo))
                caminho = urllib.parse.urlsplit(self.path).path
                if caminho == "/lento":
                    time.sleep(10)
                if caminho == "/senha":
                    self.send_response(401)
                    self.send_header("WWW-Authenticate", 'Basic realm="Quorvel - entre com a sua senha"')
                    pagina = b"<!doctype html><p>sem senha</p>"
                else:
                    self.send_response(200)
                    pagina = site.paginas.get(caminho, b"<!doctype html><title>Site de fora</title>")
                if caminho == "/anexo":
                    self.send_header("Content-Disposition", "attachmentx")
                self.send_header("Set-Cookie", "fora=1; Max-Age=86400; Path=/")
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(pagina)))
                self.end_headers()
                self.wfile.write(pagina)

            do_GET = do_POST = responder

        self.paginas = {}
        self.servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Tratador)
        self.servidor.daemon_threads = True
        threading.Thread(target=self.servidor.serve_forever, daemon=True).start()
        self.base = f"http://localhost:{self.servidor.server_address[1]}"

    def caminhos(self):
        return [caminho for _, caminho, _ in self.pedidos]


@pytest.fixture
def fora():
    site = SiteDeFora()
    yield site
    site.servidor.shutdown()


def iniciar(ambiente, tmp_path, corpo, cabeca=""):
    export = tmp_path / "export_fronteira"
    export.mkdir()
    (export / "index.html").write_text(
        f"<!doctype html><title>Quorvel</title>{cabeca}<script>{AVISAR_NUMERADO}</script>{corpo}")
    app = ambiente.iniciar_app(web=export)
    [janela] = ambiente.esperar_janelas(1)
    return app, janela


def esperar_aviso(ambiente, previsto):
    """O primeiro aviso da página que começa com `previsto`."""
    def achar():
        return next((a for a in avisos_da_pagina(ambiente) if a.startswith(previsto)), None)
    return esperar(achar, PRAZO, lambda: f"esperado {previsto!r}; avisos: "
                                         f"{avisos_da_pagina(ambiente)}")


# A página segue viva: de quando fica pronta em diante, conta quadros pintados e busca a si mesma
# 20 vezes em 2 s; o gatilho (um clique) vem logo depois de "pronta".
VIVA = """addEventListener('load', () => setTimeout(() => {
  avisar('pronta');
  let quadros = 0, certos = 0;
  const contar = () => { quadros++; requestAnimationFrame(contar); };
  requestAnimationFrame(contar);
  for (let i = 0; i < 20; i++) {
    setTimeout(() => fetch('/index.html', {cache: 'no-store'})
      .then(r => { if (r.ok) certos++; }), i * 100);
  }
  setTimeout(() => avisar(`viva=${location.origin},quadros=${quadros > 10},fetch=${certos}`), 2500);
}, 300));"""

# Cada linha: o gatilho na página (FORA é o site de fora), se ele é um clique do usuário e o
# endereço que deve chegar ao navegador (com a consulta).
NAVEGACOES = [
    ("link", '<a href="FORA/link?x=1" style="position:fixed;inset:0"></a>', True, "/link?x=1"),
    ("post", '<form method=post action="FORA/post"><input name=secret value=hunter2>'
             '<input name=amount value=100></form>'
             '<script>addEventListener("load", () => document.forms[0].submit())</script>',
     False, "/post"),
    ("form_get", '<form action="FORA/busca"><input name=q value=a></form>'
                 '<script>addEventListener("load", () => document.forms[0].submit())</script>',
     False, "/busca?q=a"),
    ("location", '<script>addEventListener("load", () => location.href = "FORA/loc")</script>',
     False, "/loc"),
    ("meta_refresh", '<meta http-equiv=refresh content="0;url=FORA/meta">', False, "/meta"),
    ("link_num_shadow_root",
     '<div id=h></div><script>h.attachShadow({mode: "open"}).innerHTML ='
     ' \'<a href="FORA/sombra" style="position:fixed;inset:0"></a>\'</script>', True, "/sombra"),
    ("pendurado", '<a href="FORA/lento" style="position:fixed;inset:0"></a>', True, "/lento"),
    ("attachmentx", '<a href="FORA/anexo" style="position:fixed;inset:0"></a>', True, "/anexo"),
]


def cookies_de_fora(ambiente):
    banco = ambiente.dados / "app.quorvel.desktop" / "webkit" / "cookies.sqlite"
    if not banco.exists():
        return []
    with sqlite3.connect(f"file:{banco}?mode=ro", uri=True) as conexao:
        return conexao.execute("select host from moz_cookies where host like '%localhost%'"
                               ).fetchall()


@pytest.mark.parametrize("gatilho, clique, caminho", [linha[1:] for linha in NAVEGACOES],
                         ids=[linha[0] for linha in NAVEGACOES])
def test_navegacao_para_fora_e_decidida_antes_de_qualquer_pedido(ambiente, tmp_path, fora,
                                                                  gatilho, clique, caminho):
    _, janela = iniciar(ambiente, tmp_path, f"<script>{VIVA}</script>" +
                        gatilho.replace("FORA", fora.base))
    esperar_aviso(ambiente, "pronta")
    if clique:
        ambiente.xdotool("mousemove", "--window", janela, "400", "400", "click", "1")
    ambiente.esperar_endereco(fora.base + caminho)
    # Nada saiu do app para o site (nem o corpo do POST), e a página seguiu pintando e buscando
    # enquanto o site de fora demorava.
    assert esperar_aviso(ambiente, "viva=") == "viva=http://127.0.0.1:47563,quadros=true,fetch=20"
    assert fora.pedidos == []
    assert ambiente.enderecos_abertos().count(fora.base + caminho) == 1
    assert ambiente.titulos() == ["Quorvel"]
    assert cookies_de_fora(ambiente) == []


def test_iframe_de_fora_carrega_e_o_clique_nele_que_leva_o_topo_vai_para_fora(ambiente, tmp_path,
                                                                              fora):
    # O quadro navega a si mesmo (dentro do app) e, num clique, tenta levar a janela: para um
    # site (vai para o navegador) e para about:blank (não acontece).
    fora.paginas["/quadro"] = b"""<!doctype html><body style="margin:0">
<a id=a href="/dentro" style="position:fixed;left:0;top:0;width:50%;height:100%">a</a>
<div id=b style="position:fixed;right:0;top:0;width:50%;height:100%"></div>
<script>b.onclick = () => { top.location = 'about:blank'; };</script>"""
    # O clique é num link para o mesmo endereço que o quadro cancela e dá ao `top`: o quadro não
    # anuncia o que não vai carregar.
    fora.paginas["/dentro"] = b"""<!doctype html><body style="margin:0">
<a href="/topo" style="position:fixed;inset:0"
   onclick="event.preventDefault(); top.location = this.href">topo</a>"""
    _, janela = iniciar(ambiente, tmp_path, f"""<style>body{{margin:0}}
iframe{{position:fixed;inset:0;width:100%;height:100%;border:0}}</style>
<iframe src="{fora.base}/quadro" onload="avisar('quadro=' + (++window.cargas))"></iframe>
<script>window.cargas = 0;
setInterval(() => avisar('topo=' + location.href), 1000);</script>""")
    esperar_aviso(ambiente, "quadro=1")
    # Clique à direita: o quadro tenta pôr about:blank na janela.
    ambiente.xdotool("mousemove", "--window", janela, "1200", "400", "click", "1")
    time.sleep(2)
    # Clique à esquerda: link sem alvo, o quadro navega a si mesmo, dentro da página.
    ambiente.xdotool("mousemove", "--window", janela, "300", "400", "click", "1")
    esperar_aviso(ambiente, "quadro=2")
    # No quadro novo, o clique leva o topo a um endereço de fora: vai para o navegador.
    ambiente.xdotool("mousemove", "--window", janela, "300", "400", "click", "1")
    ambiente.esperar_endereco(fora.base + "/topo")
    time.sleep(1.5)
    avisos = avisos_da_pagina(ambiente)
    assert avisos[-1] == "topo=http://127.0.0.1:47563/", avisos
    assert fora.caminhos() == ["/quadro", "/dentro"]
    assert ambiente.titulos() == ["Quorvel"]


def test_quadro_de_fora_nao_abre_janela_do_app_nem_pede_senha(ambiente, tmp_path, fora):
    # Sem gesto: 20 janelas vazias com um formulário de senha falso, e um site; um 401 num
    # quadro. Nada disso aparece; o relatório da própria página continua abrindo.
    fora.paginas["/abre"] = b"""<!doctype html><script>
for (let i = 0; i < 20; i++) {
  const w = window.open('about:blank');
  if (w) { w.document.write('<title>Falso</title><input type=password>'); w.print(); }
}
window.open('/janela');
</script>"""
    iniciar(ambiente, tmp_path, f"""
<iframe src="{fora.base}/abre"></iframe>
<iframe src="{fora.base}/senha" onload="avisar('senha=carregou')"></iframe>
<script>addEventListener('load', () => setTimeout(() => {{
  const w = window.open('about:blank');
  w.document.write('<title>Relatório</title><p>ok</p>');
  w.document.close();
}}, 1500));</script>""")
    esperar_aviso(ambiente, "senha=carregou")
    ambiente.esperar_janelas(1, titulo="Relatório")
    time.sleep(1)
    # Só a janela do app e o relatório dela (com o diálogo de impressão que ele abre).
    assert set(ambiente.titulos()) <= {"Quorvel", "Relatório", "Print"}, ambiente.titulos()
    assert len(ambiente.janelas("Quorvel")) == 1
    assert "/janela" not in fora.caminhos()
    assert not [e for e in ambiente.enderecos_abertos() if e.startswith(fora.base)]


def test_pedido_de_notificacao_sem_gesto_responde_granted(ambiente, tmp_path):
    iniciar(ambiente, tmp_path, """<script>
Notification.requestPermission().then((r) => avisar('permissao=' + r + ',' +
                                                     Notification.permission));
</script>""")
    assert esperar_aviso(ambiente, "permissao=") == "permissao=granted,granted"


def test_dados_do_motor_so_para_o_usuario_mesmo_numa_pasta_antiga(ambiente, tmp_path):
    pasta = ambiente.dados / "app.quorvel.desktop"
    (pasta / "webkit").mkdir(parents=True)
    (pasta / "webkit" / "cookies.sqlite").write_bytes(b"")
    os.chmod(pasta, 0o755)
    os.chmod(pasta / "webkit", 0o755)
    os.chmod(pasta / "webkit" / "cookies.sqlite", 0o644)
    iniciar(ambiente, tmp_path, "<script>avisar('pronta')</script>")
    esperar_aviso(ambiente, "pronta")
    assert stat.S_IMODE((pasta / "webkit").stat().st_mode) == 0o700
    assert stat.S_IMODE((pasta / "webkit" / "cookies.sqlite").stat().st_mode) & 0o077 == 0
