#!/usr/bin/env bash
# Instala (apt-get) os pacotes do Debian 12 que o build, os testes e os benchmarks usam.
# Só chama o apt quando falta alguma coisa: rodar de novo é rápido.
# Uso: scripts/dependencias.sh [build|bench|fuzz|deb]   (padrão: build)
set -euo pipefail

pacotes_build=(g++ cmake ninja-build make pkg-config libboost1.81-dev libboost-url1.81-dev libgtest-dev
    libgtk-4-dev libwebkitgtk-6.0-dev libglib2.0-dev-bin)
# Testes de ponta a ponta: o app de verdade sob Xvfb, com navegador falso e capturas de tela; o
# alemão do sistema (locale compilado pelo teste, mensagens da libc) para a porta ocupada; o
# barramento de acessibilidade e o cliente AT-SPI, para ler a árvore que um leitor de tela vê; o
# dicionário de português, para a correção ortográfica.
pacotes_teste=(xvfb xauth dbus dbus-x11 x11-utils xdotool imagemagick python3 python3-pytest
    python3-gi desktop-file-utils iproute2 util-linux weston locales libc-l10n at-spi2-core
    gir1.2-atspi-2.0 hunspell-pt-br)
pacotes_bench=(nginx-light wrk curl openssl chromium)
# O clang 19 é o primeiro que compila o <expected> da libstdc++ 12; o libFuzzer vem no compiler-rt.
pacotes_fuzz=(clang-19 libclang-rt-19-dev)
# O pacote .deb e o juiz dele.
pacotes_deb=(lintian)

case "${1:-build}" in
    build) pacotes=("${pacotes_build[@]}" "${pacotes_teste[@]}") ;;
    bench) pacotes=("${pacotes_build[@]}" "${pacotes_teste[@]}" "${pacotes_bench[@]}") ;;
    fuzz) pacotes=("${pacotes_build[@]}" "${pacotes_fuzz[@]}") ;;
    deb) pacotes=("${pacotes_build[@]}" "${pacotes_teste[@]}" "${pacotes_deb[@]}") ;;
    *) echo "uso: $0 [build|bench|fuzz|deb]" >&2; exit 2 ;;
esac

faltando=()
for pacote in "${pacotes[@]}"; do
    estado=$(dpkg-query -W -f='${Status}' "$pacote" 2>/dev/null || true)
    [[ $estado == "install ok installed" ]] || faltando+=("$pacote")
done
[[ ${#faltando[@]} -eq 0 ]] && exit 0

echo "instalando: ${faltando[*]}" >&2
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${faltando[@]}"
