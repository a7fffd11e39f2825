#!/usr/bin/env python3
"""Gera src/servidor/tipos_de_midia_tabela.inc a partir do mime.types do Debian (pacote media-types).

Uso: scripts/gerar_tipos_de_midia.py [/etc/mime.types] > src/servidor/tipos_de_midia_tabela.inc
     scripts/gerar_tipos_de_midia.py --conferir db.json [/etc/mime.types]

Cada extensão fica com o primeiro tipo em que aparece no arquivo, e nomes que o
registro da IANA marca como obsoletos (LEGADOS) viram o nome registrado que os
substitui. Por fim, as linhas de SOBREPOSICOES vêm por cima, sem passar por LEGADOS,
porque são as que o export do web usa e o navegador espera exatamente assim.

--conferir compara a tabela com o db.json do pacote npm mime-db (que traz o registro
da IANA e os nomes de outras fontes) e lista as extensões cujo tipo não é um tipo
registrado enquanto um tipo registrado declara a extensão: a lista é para revisão
humana (a maioria são extensões repetidas entre formatos diferentes, não nomes legados).
As linhas de SOBREPOSICOES ficam fora da lista: são fixas de propósito.
"""
import json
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


# Registros obsoletos na IANA e o registro que os substitui; não valem para SOBREPOSICOES.
LEGADOS = {
    "application/font-woff": "font/woff",  # RFC 8081
    "application/font-sfnt": "font/otf",  # RFC 8081 (o arquivo .otf é OpenType)
    "application/javascript": "text/javascript",  # RFC 9239
    "application/x-javascript": "text/javascript",
    "application/ecmascript": "text/javascript",  # RFC 9239
    "text/ecmascript": "text/javascript",
    # Nomes não registrados de formatos que têm registro (achados com --conferir).
    "application/x-maker": "application/vnd.framemaker",
    "application/x-troff-man": "text/troff",  # RFC 4263
    "application/x-troff-me": "text/troff",
    "application/x-troff-ms": "text/troff",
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
    tabela = {extensao: LEGADOS.get(tipo, tipo) for extensao, tipo in tabela.items()}
    tabela.update(SOBREPOSICOES)
    return tabela


def conferir(tabela, caminho_do_db):
    with open(caminho_do_db, encoding="utf-8") as arquivo:
        db = json.load(arquivo)
    registrados = {}
    for tipo, info in db.items():
        if info.get("source") == "iana":
            for extensao in info.get("extensions", []):
                registrados.setdefault(extensao, []).append(tipo)
    for extensao in sorted(tabela.keys() - SOBREPOSICOES.keys()):
        tipo = tabela[extensao]
        candidatos = registrados.get(extensao, [])
        if candidatos and tipo not in candidatos and db.get(tipo, {}).get("source") != "iana":
            print(f"{extensao}: {tipo} (não registrado); registrados: {', '.join(candidatos)}")


def main():
    argumentos = sys.argv[1:]
    db = None
    if argumentos[:1] == ["--conferir"]:
        db, argumentos = argumentos[1], argumentos[2:]
    origem = argumentos[0] if argumentos else "/etc/mime.types"
    tabela = ler(origem)
    if db:
        conferir(tabela, db)
        return
    print("// Gerado por scripts/gerar_tipos_de_midia.py a partir do mime.types do Debian; não editar.")
    print("// {extensão em minúsculas, tipo de mídia}, em ordem de extensão para busca binária.")
    for extensao in sorted(tabela):
        print(f'{{"{extensao}", "{tabela[extensao]}"}},')


if __name__ == "__main__":
    main()
