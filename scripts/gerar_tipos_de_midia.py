#!/usr/bin/env python3
"""Gera src/servidor/tipos_de_midia_tabela.inc a partir do mime.types do Debian (pacote media-types).

Uso: scripts/gerar_tipos_de_midia.py [/etc/mime.types] > src/servidor/tipos_de_midia_tabela.inc

Cada extensão fica com o primeiro tipo em que aparece no arquivo; as linhas de
SOBREPOSICOES vêm por cima, porque são as que o export do web usa e o navegador
espera exatamente assim.
"""
import sys

SOBREPOSICOES = {
    "html": "text/html",
    "htm": "text/html",
    "js": "text/javascript",
    "mjs": "application/javascript",
    "css": "text/css",
    "json": "application/json",
    "map": "text/plain",
    "txt": "text/plain",
    "xml": "text/xml",
    "csv": "text/csv",
    "svg": "image/svg+xml",
    "webmanifest": "application/manifest+json",
    "wasm": "application/wasm",
    "png": "image/png",
    "jpg": "image/jpeg",
    "jpeg": "image/jpeg",
    "gif": "image/gif",
    "webp": "image/webp",
    "avif": "image/avif",
    "ico": "image/x-icon",
    "woff": "application/font-woff",
    "woff2": "font/woff2",
    "ttf": "font/ttf",
    "otf": "application/font-sfnt",
    "eot": "application/vnd.ms-fontobject",
    "mp3": "audio/mpeg",
    "mp4": "video/mp4",
    "webm": "video/webm",
    "pdf": "application/pdf",
}


def ler(caminho):
    tabela = {}
    with open(caminho, encoding="utf-8") as arquivo:
        for linha in arquivo:
            linha = linha.split("#", 1)[0].split()
            if len(linha) < 2:
                continue
            tipo, *extensoes = linha
            for extensao in extensoes:
                tabela.setdefault(extensao.lower(), tipo.lower())
    tabela.update(SOBREPOSICOES)
    return tabela


def main():
    origem = sys.argv[1] if len(sys.argv) > 1 else "/etc/mime.types"
    tabela = ler(origem)
    print("// Gerado por scripts/gerar_tipos_de_midia.py a partir do mime.types do Debian; não editar.")
    print("// {extensão em minúsculas, tipo de mídia}, em ordem de extensão para busca binária.")
    for extensao in sorted(tabela):
        print(f'{{"{extensao}", "{tabela[extensao]}"}},')


if __name__ == "__main__":
    main()
