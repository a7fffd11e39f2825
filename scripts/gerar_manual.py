#!/usr/bin/env python3
"""Páginas de manual a partir de um texto curto, e arquivos comprimidos como o Debian quer.

Uso: gerar_manual.py manual TEXTO CHANGELOG VERSAO SAIDA.1.gz
     gerar_manual.py comprimir ENTRADA SAIDA.gz
     gerar_manual.py data CHANGELOG   (segundos desde a época, para o SOURCE_DATE_EPOCH)

O texto: primeira linha "nome - resumo"; uma linha toda em maiúsculas abre uma seção; linha em
branco separa parágrafos; nas seções AMBIENTE e ARQUIVOS, "termo: texto" vira um item. Dentro do
texto, *negrito* e _itálico_. A data vem da primeira entrada do changelog: a mesma fonte dá o
mesmo arquivo, byte a byte (gzip sem nome nem hora, nível 9).
"""

import email.utils
import gzip
import re
import sys

SECOES_DE_ITENS = {"AMBIENTE", "ARQUIVOS"}


def escapar(texto):
    texto = texto.replace("\\", "\\e").replace("-", "\\-")
    texto = re.sub(r"\*([^*]+)\*", r"\\fB\1\\fR", texto)
    texto = re.sub(r"(?<![\w/])_([^_]+)_(?![\w/])", r"\\fI\1\\fR", texto)
    # Ponto ou apóstrofo no começo da linha seriam lidos como comando do roff.
    return "\\&" + texto if texto[:1] in (".", "'") else texto


def data_do_changelog(caminho):
    """A data da primeira entrada (a mais nova)."""
    with open(caminho, encoding="utf-8") as arquivo:
        for linha in arquivo:
            if linha.startswith(" -- "):
                return email.utils.parsedate_to_datetime(linha.split("  ", 1)[1].strip())
    raise SystemExit(f"{caminho}: sem linha de assinatura (' -- ')")


def manual(texto, data, versao):
    linhas = texto.rstrip("\n").split("\n")
    nome, resumo = linhas[0].split(" - ", 1)
    saida = [f'.TH {nome.upper()} 1 "{data}" "quorvel-desktop {versao}" "Comandos do usuário"',
             ".SH NOME", f"{escapar(nome)} \\- {escapar(resumo)}"]
    secao = None
    for linha in linhas[1:]:
        if re.fullmatch(r"[A-ZÀ-Ý ]+", linha):
            secao = linha
            saida.append(f'.SH "{linha}"')
        elif not linha.strip():
            saida.append(".PP")
        elif secao in SECOES_DE_ITENS and ": " in linha:
            termo, explicacao = linha.split(": ", 1)
            saida += [".TP", f".B {escapar(termo)}", escapar(explicacao)]
        else:
            saida.append(escapar(linha))
    return "\n".join(saida) + "\n"


def gravar_gz(dados, caminho):
    with open(caminho, "wb") as arquivo:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=arquivo,
                           mtime=0) as comprimido:
            comprimido.write(dados)


def main(argv):
    if len(argv) == 6 and argv[1] == "manual":
        _, _, texto, changelog, versao, saida = argv
        with open(texto, encoding="utf-8") as arquivo:
            roff = manual(arquivo.read(), data_do_changelog(changelog).strftime("%Y-%m-%d"),
                          versao)
        gravar_gz(roff.encode("utf-8"), saida)
        return 0
    if len(argv) == 4 and argv[1] == "comprimir":
        with open(argv[2], "rb") as arquivo:
            gravar_gz(arquivo.read(), argv[3])
        return 0
    if len(argv) == 3 and argv[1] == "data":
        print(int(data_do_changelog(argv[2]).timestamp()))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
