"""Um gerenciador de janelas mínimo para o Xvfb dos testes: mapeia e posiciona as janelas e
atende os pedidos de estado do EWMH (_NET_WM_STATE) de tela cheia e maximizada, como os
gerenciadores de verdade: tela cheia cobre a tela, maximizada a tela toda (não há painéis), e
os dois estados convivem (sair da tela cheia volta ao maximizado). Com --tira-maximizada, entrar
em tela cheia tira o maximizado, como fazem alguns gerenciadores.

Uso: gerenciador_de_janelas_falso.py <arquivo de pronto> [--tira-maximizada]
"""

import sys
from pathlib import Path

from Xlib import X, Xatom, display, error
from Xlib.protocol import event

tela = display.Display()
raiz = tela.screen().root
largura, altura = tela.screen().width_in_pixels, tela.screen().height_in_pixels
atomo = tela.intern_atom
ESTADO = atomo("_NET_WM_STATE")
CHEIA = atomo("_NET_WM_STATE_FULLSCREEN")
MAX_V = atomo("_NET_WM_STATE_MAXIMIZED_VERT")
MAX_H = atomo("_NET_WM_STATE_MAXIMIZED_HORZ")

raiz.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
tela.sync()
verificacao = raiz.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
for janela in (raiz, verificacao):
    janela.change_property(atomo("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [verificacao.id])
verificacao.change_property(atomo("_NET_WM_NAME"), atomo("UTF8_STRING"), 8, b"falso")
raiz.change_property(atomo("_NET_SUPPORTED"), Xatom.ATOM, 32,
                     [ESTADO, CHEIA, MAX_V, MAX_H, atomo("_NET_WORKAREA")])
raiz.change_property(atomo("_NET_WORKAREA"), Xatom.CARDINAL, 32, [0, 0, largura, altura])
tela.sync()

TIRA_MAXIMIZADA = "--tira-maximizada" in sys.argv[2:]
estados = {}   # janela -> átomos de estado
normais = {}   # janela -> (x, y, largura, altura) fora dos estados


def aplicar(janela):
    atomos = estados.get(janela.id, set())
    janela.change_property(ESTADO, Xatom.ATOM, 32, sorted(atomos))
    if CHEIA in atomos or {MAX_V, MAX_H} <= atomos:
        janela.configure(x=0, y=0, width=largura, height=altura)
    elif janela.id in normais:
        x, y, l, a = normais[janela.id]
        janela.configure(x=x, y=y, width=l, height=a)


Path(sys.argv[1]).write_text("pronto\n")
while True:
    ev = tela.next_event()
    try:
        if ev.type == X.MapRequest:
            janela = ev.window
            geo = janela.get_geometry()
            normais[janela.id] = (geo.x, geo.y, geo.width, geo.height)
            pedido = janela.get_full_property(ESTADO, Xatom.ATOM)
            estados[janela.id] = set(pedido.value) if pedido else set()
            aplicar(janela)
            janela.map()
            janela.set_input_focus(X.RevertToParent, X.CurrentTime)
        elif ev.type == X.ConfigureRequest:
            janela = ev.window
            atomos = estados.get(janela.id, set())
            mudancas = {}
            for nome, bit in (("x", X.CWX), ("y", X.CWY), ("width", X.CWWidth),
                              ("height", X.CWHeight)):
                if ev.value_mask & bit:
                    mudancas[nome] = getattr(ev, nome)
            if janela.id in normais:
                x, y, l, a = normais[janela.id]
                normais[janela.id] = (mudancas.get("x", x), mudancas.get("y", y),
                                      mudancas.get("width", l), mudancas.get("height", a))
            if CHEIA in atomos or {MAX_V, MAX_H} <= atomos:
                aplicar(janela)
            elif mudancas:
                janela.configure(**mudancas)
        elif ev.type == X.ClientMessage and ev.client_type == ESTADO:
            janela = ev.window
            acao, *alvos = ev.data[1][:3]
            atomos = estados.setdefault(janela.id, set())
            for alvo in (a for a in alvos if a):
                if acao == 1 or (acao == 2 and alvo not in atomos):
                    atomos.add(alvo)
                else:
                    atomos.discard(alvo)
            if TIRA_MAXIMIZADA and CHEIA in atomos:
                atomos -= {MAX_V, MAX_H}
            aplicar(janela)
        elif ev.type == X.DestroyNotify:
            estados.pop(ev.window.id, None)
            normais.pop(ev.window.id, None)
    except error.BadWindow:
        pass
    tela.sync()
