#!/usr/bin/env python3
"""Testes do leitor de XWD de esperar_cor.py, com quadros XWD montados aqui mesmo."""

import io
import os
import struct
import sys
import tempfile
import threading
import time
import unittest
from contextlib import redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import esperar_cor  # noqa: E402

AZUL = 0x005DED


def xwd(largura, altura, pixels, lsb=True, preenchimento=0, ncolors=0, nome=b"tela\0",
        profundidade=24):
    """Arquivo XWD de LxA; pixels: {(x, y): 0xRRGGBB}, o resto preto."""
    por_linha = largura * 4 + preenchimento
    tamanho_cabecalho = 100 + len(nome)
    campos = [tamanho_cabecalho, 7, 2, profundidade, largura, altura, 0, 0 if lsb else 1, 32,
              0 if lsb else 1, 32, 32, por_linha, 4, 0xFF0000, 0xFF00, 0xFF, 8, 256, ncolors,
              largura, altura, 0, 0, 0]
    corpo = bytearray(por_linha * altura)
    for (x, y), cor in pixels.items():
        r, g, b = (cor >> 16) & 0xFF, (cor >> 8) & 0xFF, cor & 0xFF
        corpo[y * por_linha + x * 4:y * por_linha + x * 4 + 4] = (
            bytes((b, g, r, 0)) if lsb else bytes((0, r, g, b)))
    # O mapa de cores tem bytes 0xED/0x5D de propósito: se fosse lido como pixel, contaria.
    mapa = bytes((0xED, 0x5D, 0x00, 0x00) * 3) * ncolors
    return struct.pack(">25I", *campos) + nome + mapa + bytes(corpo)


def contar(dados, linhas=None, passos=(1, 1)):
    quadro = esperar_cor.Quadro(dados)
    return esperar_cor.contar(quadro, dados, AZUL, linhas or quadro.altura, *passos)


class TesteContar(unittest.TestCase):
    def test_formatos(self):
        azuis = {(x, y): AZUL for x in range(3, 9) for y in (1, 4)}
        # Dois pixels vizinhos cujos bytes formam ED 5D 00 atravessando a divisa: não contam.
        armadilha = {(12, 2): 0xED0000, (13, 2): 0x00005D}
        casos = [
            ("LSB simples", dict(lsb=True)),
            ("MSB", dict(lsb=False)),
            ("linhas com preenchimento", dict(preenchimento=12)),
            ("mapa de cores antes dos pixels", dict(ncolors=5)),
            ("nome longo no cabeçalho", dict(nome=b"janela de teste\0")),
        ]
        for nome, opcoes in casos:
            with self.subTest(nome):
                self.assertEqual(contar(xwd(16, 6, azuis | armadilha, **opcoes)), 12)

    def test_limite_de_linhas_e_amostragem(self):
        dados = xwd(16, 8, {(x, y): AZUL for x in range(16) for y in range(8)})
        self.assertEqual(contar(dados, linhas=3), 48)
        self.assertEqual(contar(dados, passos=(2, 4)), 4 * 4)  # linhas 0,2,4,6 x colunas 0,4,8,12

    def test_recusa_profundidade_diferente(self):
        with self.assertRaises(ValueError):
            esperar_cor.Quadro(xwd(4, 4, {}, profundidade=16))


class TesteEsperar(unittest.TestCase):
    def setUp(self):
        arquivo = tempfile.NamedTemporaryFile(delete=False)
        self.addCleanup(os.unlink, arquivo.name)
        arquivo.write(xwd(64, 32, {}))
        arquivo.close()
        self.caminho = arquivo.name

    def esperar(self, prazo, minimo_claros=0):
        saida = io.StringIO()
        with redirect_stdout(saida):
            codigo = esperar_cor.esperar(self.caminho, AZUL, 200, prazo, 0, 0.002, minimo_claros)
        return codigo, saida.getvalue().split("\n")

    def pintar_em_sequencia(self, quadros):
        """Escreve cada quadro no arquivo já mapeado, como o Xvfb faz no dele, a cada 50 ms."""
        def pintar():
            for quadro in quadros:
                time.sleep(0.05)
                with open(self.caminho, "r+b") as arquivo:
                    arquivo.write(quadro)
        pintor = threading.Thread(target=pintar)
        pintor.start()
        self.addCleanup(pintor.join)

    def test_acha_a_cor_escrita_depois(self):
        antes = time.time()
        self.pintar_em_sequencia([xwd(64, 32, {(x, y): AZUL for x in range(64) for y in range(8)})])
        codigo, linhas = self.esperar(5)
        self.assertEqual(codigo, 0)
        self.assertEqual(linhas[0], "pronto")
        instante, achados, claro = linhas[1].split()
        self.assertEqual((int(achados), claro), (512, "-"))
        self.assertGreaterEqual(float(instante), antes + 0.04)

    def test_quadro_claro_antes_da_cor(self):
        pagina = {(x, y): AZUL for x in range(64) for y in range(8)}
        branco = {(x, y): 0xFFFFFF for x in range(64) for y in range(8, 32)}
        cinza = {(x, y): 0xF6F5F4 for x in range(64) for y in range(32)}
        casos = [
            # A página pinta de uma vez, com fundo branco: nada claro antes dela.
            ("página direto", [xwd(64, 32, pagina | branco)], False),
            # A janela cinza aparece antes e só depois vem a página.
            ("cinza antes", [xwd(64, 32, cinza), xwd(64, 32, pagina | branco)], True),
            # Um pedaço claro pequeno (barra de menus) não é um quadro vazio.
            ("barra só", [xwd(64, 32, {(x, 0): 0xF6F5F4 for x in range(64)}),
                          xwd(64, 32, pagina)], False),
        ]
        for nome, quadros, esperado in casos:
            with self.subTest(nome):
                with open(self.caminho, "r+b") as arquivo:
                    arquivo.write(xwd(64, 32, {}))
                self.pintar_em_sequencia(quadros)
                codigo, linhas = self.esperar(5, minimo_claros=64 * 16)
                self.assertEqual(codigo, 0)
                self.assertEqual(linhas[1].split()[2] != "-", esperado)

    def test_prazo_esgotado(self):
        codigo, linhas = self.esperar(0.05)
        self.assertEqual((codigo, linhas[1:]), (1, [""]))


if __name__ == "__main__":
    unittest.main()
