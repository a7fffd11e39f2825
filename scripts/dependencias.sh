#!/usr/bin/env bash
# Instala (apt-get) os pacotes do Debian (12 ou 13) que o build, os testes e os benchmarks usam.
# Só chama o apt quando falta alguma coisa: rodar de novo é rápido.
# Uso: scripts/dependencias.sh [build|bench|fuzz|deb|raizes]   (padrão: build)
set -euo pipefail

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
listas_atualizadas=0
atualizar_listas() {
    [[ $listas_atualizadas == 1 ]] && return
    "${sudo[@]}" apt-get update -qq
    listas_atualizadas=1
}

# O Boost do sistema, 1.81 ou mais novo: o já instalado; senão o padrão do Debian (o do
# libboost-url-dev: 1.83 no Debian 13); senão o mais novo que o apt oferece (Debian 12: 1.81,
# que não é o padrão de lá, o 1.74 sem Boost.URL).
versoes_do_boost() { sed -nE 's/^ *(Depends: )?libboost-url(1\.[0-9]+)-dev$/\2/p' |
    awk -F. '$2 >= 81' | sort -V | tail -1; }
boost_do_apt() {
    local versao
    versao=$(apt-cache depends libboost-url-dev 2>/dev/null | grep Depends: | versoes_do_boost)
    [[ -n $versao ]] || versao=$(apt-cache pkgnames libboost-url1. | versoes_do_boost)
    echo "$versao"
}
boost=$(dpkg-query -W -f='${Package} ${Status}\n' 'libboost-url1.*-dev' 2>/dev/null |
    awk '$NF == "installed" {print $1}' | versoes_do_boost || true)
[[ -n $boost ]] || boost=$(boost_do_apt)
if [[ -z $boost ]]; then
    atualizar_listas
    boost=$(boost_do_apt)
fi
[[ -n $boost ]] || { echo "$0: o apt não oferece o Boost.URL 1.81 ou mais novo" >&2; exit 1; }

pacotes_build=(g++ cmake ninja-build make pkg-config "libboost$boost-dev" "libboost-url$boost-dev"
    libgtest-dev libgtk-4-dev libwebkitgtk-6.0-dev libglib2.0-dev-bin)
# Testes de ponta a ponta: o app de verdade sob Xvfb, com navegador falso e capturas de tela; o
# alemão do sistema (locale compilado pelo teste, mensagens da libc) para a porta ocupada; o
# barramento de acessibilidade e o cliente AT-SPI, para ler a árvore que um leitor de tela vê; o
# unshare e o mount que escondem o export de reserva (o mount é pacote à parte no Debian 13); o
# dicionário de português, para a correção ortográfica.
pacotes_teste=(xvfb xauth dbus dbus-x11 x11-utils xdotool imagemagick python3 python3-pytest
    python3-gi desktop-file-utils iproute2 util-linux mount weston locales libc-l10n at-spi2-core
    gir1.2-atspi-2.0 hunspell-pt-br python3-xlib)
pacotes_bench=(nginx-light wrk curl openssl chromium)
# O clang 19 é o primeiro que compila o <expected> da libstdc++ 12; o libFuzzer vem no compiler-rt.
pacotes_fuzz=(clang-19 libclang-rt-19-dev)
# O pacote .deb e o juiz dele.
pacotes_deb=(lintian)
# Raízes limpas de Debian para testar o pacote e o build no Debian 13 (namespaces e chroot).
pacotes_raizes=(mmdebstrap util-linux iproute2)

case "${1:-build}" in
    build) pacotes=("${pacotes_build[@]}" "${pacotes_teste[@]}") ;;
    bench) pacotes=("${pacotes_build[@]}" "${pacotes_teste[@]}" "${pacotes_bench[@]}") ;;
    fuzz) pacotes=("${pacotes_build[@]}" "${pacotes_fuzz[@]}") ;;
    deb) pacotes=("${pacotes_build[@]}" "${pacotes_teste[@]}" "${pacotes_deb[@]}") ;;
    raizes) pacotes=("${pacotes_build[@]}" "${pacotes_teste[@]}" "${pacotes_deb[@]}"
                     "${pacotes_raizes[@]}") ;;
    *) echo "uso: $0 [build|bench|fuzz|deb|raizes]" >&2; exit 2 ;;
esac

faltando=()
for pacote in "${pacotes[@]}"; do
    estado=$(dpkg-query -W -f='${Status}' "$pacote" 2>/dev/null || true)
    [[ $estado == "install ok installed" ]] || faltando+=("$pacote")
done
[[ ${#faltando[@]} -eq 0 ]] && exit 0

echo "instalando: ${faltando[*]}" >&2
atualizar_listas
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${faltando[@]}"
