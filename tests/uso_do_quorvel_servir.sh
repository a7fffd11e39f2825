#!/bin/sh
# Uso e códigos de saída do quorvel-servir. Nenhum caso chega a ligar a porta; a chave da
# instalação vai para uma pasta de dados temporária.
servir="$1"
dados=$(mktemp -d)
trap 'rm -rf "$dados"' EXIT
export XDG_DATA_HOME="$dados" HOME="$dados"
unset QUORVEL_WEB_DIR XDG_RUNTIME_DIR
falhas=0

# confere CÓDIGO TEXTO_ESPERADO ARGUMENTOS...
confere() {
  esperado=$1 texto=$2
  shift 2
  saida=$("$servir" "$@" 2>&1)
  codigo=$?
  if [ "$codigo" -ne "$esperado" ] || ! printf '%s' "$saida" | grep -qF -- "$texto"; then
    echo "quorvel-servir $*: saiu com $codigo (esperado $esperado), disse: $saida"
    falhas=$((falhas + 1))
  fi
}

confere 0 "uso: quorvel-servir" --help
confere 0 "uso: quorvel-servir" -h
confere 2 "uso: quorvel-servir" --porta
confere 2 "uso: quorvel-servir" -x
confere 2 "uso: quorvel-servir" "$dados" outro
confere 2 "uso: quorvel-servir"
confere 101 "$dados/nao-existe" "$dados/nao-existe"
exit "$falhas"
