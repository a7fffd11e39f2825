#!/usr/bin/env python3
"""Espera uma cor aparecer no framebuffer do Xvfb (-fbdir) e escreve o instante em que apareceu.

Uso: esperar_cor.py ARQUIVO_XWD RRGGBB MIN_PIXELS PRAZO_S [LINHAS [INTERVALO_MS [MIN_CLAROS]]]
Olha só as LINHAS de cima da tela (padrão: todas), a cada INTERVALO_MS (padrão 5). Escreve
"pronto" ao ler o cabeçalho e, quando houver pelo menos MIN_PIXELS pixels exatamente da cor,
"INSTANTE PIXELS CLARO", com INSTANTE em segundos desde a época (como $EPOCHREALTIME) tomado antes
da leitura que os achou. CLARO é o primeiro instante, antes da cor, em que a tela inteira tinha
pelo menos MIN_CLAROS pixels claros (cinza do GTK ou branco: os três canais >= 0xE0), um quadro
vazio mostrado antes da página; "-" se não houve (ou MIN_CLAROS 0, padrão: não procura). Sai com
1 se o prazo acabar.
"""

import mmap
import struct
import sys
import time

# Campos do cabeçalho XWD: 25 CARD32 em big-endian, seguidos do nome da janela.
_CAMPOS = (
    "header_size file_version pixmap_format pixmap_depth pixmap_width pixmap_height xoffset "
    "byte_order bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel bytes_per_line "
    "visual_class red_mask green_mask blue_mask bits_per_rgb colormap_entries ncolors "
    "window_width window_height window_x window_y window_bdrwidth"
).split()
_TAMANHO_COR_XWD = 12  # cada entrada do mapa de cores que vem antes dos pixels
_PASSO_LINHA = 8
_PASSO_COLUNA = 8
# _TABELAS[v] leva o byte v a 1 e todos os outros a 0 (para bytes.translate).
_TABELAS = [bytes(1 if i == v else 0 for i in range(256)) for v in range(256)]
_CLARO = 0xE0
_TABELA_CLARO = bytes(1 if i >= _CLARO else 0 for i in range(256))


class Quadro:
    """Geometria dos pixels num arquivo XWD de profundidade 24 e 32 bits por pixel."""

    def __init__(self, dados):
        campos = dict(zip(_CAMPOS, struct.unpack_from(">25I", dados, 0)))
        if campos["file_version"] != 7:
            raise ValueError(f"XWD versão {campos['file_version']}, esperado 7")
        if campos["pixmap_depth"] != 24 or campos["bits_per_pixel"] != 32:
            raise ValueError(f"XWD com {campos['pixmap_depth']} bits em {campos['bits_per_pixel']}"
                             " por pixel, esperado 24 em 32 (Xvfb -screen 0 LxAx24)")
        self.inicio = campos["header_size"] + campos["ncolors"] * _TAMANHO_COR_XWD
        self.por_linha = campos["bytes_per_line"]
        self.largura = campos["pixmap_width"]
        self.altura = campos["pixmap_height"]
        # LSBFirst (0): bytes B G R X na memória; MSBFirst: X R G B.
        self.lsb = campos["byte_order"] == 0

    def canais(self, cor):
        """[(posição do byte no pixel, valor)] para R, G e B."""
        r, g, b = (cor >> 16) & 0xFF, (cor >> 8) & 0xFF, cor & 0xFF
        return [(2, r), (1, g), (0, b)] if self.lsb else [(1, r), (2, g), (3, b)]


def _contar(quadro, dados, tabelas, linhas, passo_linha, passo_coluna):
    """Pixels das primeiras linhas em que cada canal passa pela tabela dele (byte -> 0 ou 1).

    Tudo em operações de bytes do C (fatias com passo, translate, E de inteiros): sem numpy e
    rápido o bastante para rodar a cada poucos milissegundos com pouca CPU.
    """
    largura_em_bytes = quadro.largura * 4
    trecho = b"".join(dados[base:base + largura_em_bytes]
                      for base in range(quadro.inicio, quadro.inicio + quadro.por_linha * linhas,
                                        quadro.por_linha * passo_linha))
    mascara = -1
    for posicao, tabela in tabelas:
        canal = trecho[posicao::4 * passo_coluna].translate(tabela)
        mascara &= int.from_bytes(canal, "big")
    return bin(mascara).count("1") if mascara > 0 else 0


def contar(quadro, dados, cor, linhas, passo_linha=1, passo_coluna=1):
    """Pixels exatamente da cor nas primeiras linhas, amostrando uma linha e um pixel a cada passo."""
    tabelas = [(posicao, _TABELAS[valor]) for posicao, valor in quadro.canais(cor)]
    return _contar(quadro, dados, tabelas, linhas, passo_linha, passo_coluna)


def contar_claros(quadro, dados, passo_linha=1, passo_coluna=1):
    """Pixels claros (os três canais >= 0xE0) na tela inteira, amostrados como em contar."""
    tabelas = [(posicao, _TABELA_CLARO) for posicao, _ in quadro.canais(0)]
    return _contar(quadro, dados, tabelas, quadro.altura, passo_linha, passo_coluna)


def esperar(caminho, cor, minimo, prazo, linhas, intervalo, minimo_claros=0):
    with open(caminho, "rb") as arquivo:
        dados = mmap.mmap(arquivo.fileno(), 0, access=mmap.ACCESS_READ)
    quadro = Quadro(dados)
    linhas = min(linhas or quadro.altura, quadro.altura)
    # Amostra 1 pixel em 64 (8 linhas x 8 colunas) a cada volta; a barra do topo tem 64 linhas
    # de altura e a largura da janela, então a amostra a acha inteira.
    amostra = _PASSO_LINHA * _PASSO_COLUNA
    minimo_amostrado = max(1, minimo // amostra)
    claro = None
    print("pronto", flush=True)
    limite = time.monotonic() + prazo
    while True:
        instante = time.time()
        if contar(quadro, dados, cor, linhas, _PASSO_LINHA, _PASSO_COLUNA) >= minimo_amostrado:
            achados = contar(quadro, dados, cor, linhas)
            if achados >= minimo:
                print(f"{instante:.6f} {achados} {'-' if claro is None else f'{claro:.6f}'}",
                      flush=True)
                return 0
        if (minimo_claros and claro is None and
                contar_claros(quadro, dados, _PASSO_LINHA, _PASSO_COLUNA) * amostra >= minimo_claros):
            claro = instante
        if time.monotonic() > limite:
            print(f"prazo esgotado: {contar(quadro, dados, cor, linhas)} pixels da cor",
                  file=sys.stderr)
            return 1
        time.sleep(intervalo)


def main(argv):
    if not 5 <= len(argv) <= 8:
        print(__doc__, file=sys.stderr)
        return 2
    caminho, cor, minimo, prazo = argv[1], int(argv[2], 16), int(argv[3]), float(argv[4])
    linhas = int(argv[5]) if len(argv) > 5 else 0
    intervalo = (float(argv[6]) if len(argv) > 6 else 5.0) / 1000.0
    minimo_claros = int(argv[7]) if len(argv) > 7 else 0
    return esperar(caminho, cor, minimo, prazo, linhas, intervalo, minimo_claros)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
