#!/usr/bin/env bash
# Os testes do preset dev (unitários, de rede e de ponta a ponta, com o do leitor de tela) numa
# raiz de Debian 13 feita com o mmdebstrap, pelos mesmos comandos do README: o
# scripts/dependencias.sh escolhe os pacotes de lá e o make compila e testa. A raiz e o build
# ficam em build/raizes/trixie-dev: a segunda rodada só recompila o que mudou.
set -euo pipefail
source "$(dirname "$0")/raiz_debian.sh"
[[ $(id -u) -eq 0 ]] || { echo "$0: precisa de root (mmdebstrap, chroot)" >&2; exit 2; }
repositorio=$(cd "$(dirname "$0")/.." && pwd)
inicio=$SECONDS

nome=trixie-dev
travar_raiz "$nome"
# O mínimo com o apt: o dependencias.sh instala o resto, como num Debian novo.
raiz_base "$nome" trixie apt
raiz=$raizes/$nome

# O código como está aqui (com o que ainda não foi commitado), menos o build/ desta máquina;
# o build/ de lá fica.
mkdir -p "$raiz/quorvel"
find "$raiz/quorvel" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
(cd "$repositorio" && git ls-files -co --exclude-standard -z |
    tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$raiz/quorvel"

echo "[debian13] scripts/dependencias.sh" >&2
na_raiz "$raiz" /bin/bash -c 'cd /quorvel && scripts/dependencias.sh build'
echo "[debian13] make dev" >&2
na_raiz --sem-rede "$raiz" /bin/bash -c 'cd /quorvel && make --no-print-directory dev'
echo "[debian13] preset dev verde em $((SECONDS - inicio)) s" >&2
