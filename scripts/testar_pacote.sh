#!/usr/bin/env bash
# O .deb como um usuário o teria: numa raiz limpa de Debian (a base guardada em build/raizes/ e
# uma cópia nova a cada rodada), instala com o apt-get, abre o app sob Xvfb sem
# QUORVEL_WEB_DIR, confere que a página do export empacotado pintou e que o stderr só tem a
# linha do app, e depois que o apt-get remove não deixa nada para trás.
# Uso: scripts/testar_pacote.sh SUITE PACOTE.deb   (SUITE: bookworm, trixie)
set -euo pipefail
source "$(dirname "$0")/raiz_debian.sh"

# Só o que a página do export de exemplo pinta de azul (barra do topo, botões).
AZUL=(0 93 237)
PRAZO=60

# Fase sem rede, dentro do namespace próprio: Xvfb e D-Bus desta máquina, o app da raiz.
if [[ ${1:-} == --dentro ]]; then
    copia=$2 saida=$3
    # A raiz e a saída podem morar sob o /tmp (um clone em /tmp): o /tmp desta rodada, montado
    # abaixo, as esconderia. Antes disso elas ganham outro caminho, num tmpfs sobre o /mnt deste
    # namespace (nada fica no /mnt de fora).
    mount -t tmpfs tmpfs /mnt
    mkdir /mnt/raiz /mnt/saida
    mount --bind "$copia" /mnt/raiz
    mount --bind "$saida" /mnt/saida
    copia=/mnt/raiz saida=/mnt/saida
    cd /
    # A raiz como ponto de montagem: o bwrap do WebKit muda a propagação do "/".
    mount --bind "$copia" "$copia"
    mount -t proc proc "$copia/proc"
    mount --rbind /dev "$copia/dev"
    mount --rbind /sys "$copia/sys"
    # Um /tmp só desta rodada, o mesmo dentro e fora da raiz: o soquete do X e o do D-Bus.
    mount -t tmpfs tmpfs /tmp
    mount --bind /tmp "$copia/tmp"
    ip link set lo up
    Xvfb :0 -screen 0 1280x800x24 -nolisten tcp 2>"$saida/xvfb.log" &
    for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X0 ]] && break; sleep 0.1; done
    # O barramento de sessão desta máquina, com o runtime no /tmp comum: o barramento de
    # acessibilidade que ele ativa fica onde o app também o vê.
    mkdir -m 700 /tmp/runtime
    barramento=$(XDG_RUNTIME_DIR=/tmp/runtime dbus-daemon --session --fork --nopidfile \
        --print-address=1 | head -1)
    chroot "$copia" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DISPLAY=:0 \
        PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR=/tmp/runtime \
        DBUS_SESSION_BUS_ADDRESS="$barramento" GSETTINGS_BACKEND=memory GIO_USE_VFS=local \
        quorvel-desktop 2>"$saida/stderr" >"$saida/stdout" &
    app=$!
    pintou=0
    for _ in $(seq $((PRAZO * 2))); do
        sleep 0.5
        kill -0 "$app" 2>/dev/null || break
        import -display :0 -window root -depth 8 "$saida/tela.ppm" 2>/dev/null || continue
        if /usr/bin/python3 - "$saida/tela.ppm" "${AZUL[@]}" <<'EOF'; then pintou=1; break; fi
import sys
dados = open(sys.argv[1], "rb").read()
# P6: "P6 largura altura máximo" e depois RGB cru. Um pixel a cada 8 em x e em y.
partes = dados.split(maxsplit=4)
largura, altura = int(partes[1]), int(partes[2])
pixels = partes[4][-largura * altura * 3:]
alvo = [int(v) for v in sys.argv[2:5]]
azuis = sum(1 for y in range(0, altura, 8) for x in range(0, largura, 8)
            if all(abs(pixels[(y * largura + x) * 3 + c] - alvo[c]) <= 8 for c in range(3)))
# A barra do topo sozinha já passa disso; um quadro vazio ou cinza não tem azul nenhum.
sys.exit(0 if azuis >= 250 else 1)
EOF
    done
    convert "$saida/tela.ppm" "$saida/tela.png" 2>/dev/null || true
    if ! kill -0 "$app" 2>/dev/null; then
        wait "$app" && rc=0 || rc=$?
        echo "o app saiu com $rc" >>"$saida/stderr"
        exit 1
    fi
    # O stderr com o app aberto; o da saída fica à parte (no Debian 13 o processo da página do
    # WebKitGTK 2.54 às vezes reclama, ao sair, do barramento que fechou).
    cp "$saida/stderr" "$saida/stderr-aberto"
    # Fecha como uma pessoa fecharia (Ctrl+Q na janela).
    # (o chroot e o env trocam de programa sem trocar de processo: $app é o do app)
    janela=$(DISPLAY=:0 xdotool search --onlyvisible --pid "$app" --name Quorvel 2>/dev/null |
        head -1 || true)
    if [[ -n $janela ]]; then
        DISPLAY=:0 xdotool windowfocus --sync "$janela" key ctrl+q 2>/dev/null || true
    fi
    for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$app" 2>/dev/null; then
        echo "o app não saiu com Ctrl+Q" >>"$saida/stderr"
        kill "$app"
    fi
    wait "$app" || true
    [[ $pintou == 1 ]]
    exit
fi

[[ $# -eq 2 ]] || { echo "uso: $0 SUITE PACOTE.deb" >&2; exit 2; }
suite=$1
deb=$(realpath "$2")
[[ $(id -u) -eq 0 ]] || { echo "$0: precisa de root (mmdebstrap, chroot)" >&2; exit 2; }
inicio=$SECONDS

nome=$suite-limpa
travar_raiz "$nome"
# Um Debian recém-instalado: o que todo sistema tem (prioridades required e important).
raiz_base "$nome" "$suite" important
copia=$raizes/$suite-pacote
export RAIZ_CACHE_APT=$raizes/apt-$suite
saida=$raizes/$suite-pacote.resultado
rm -rf "$saida"
mkdir -p "$saida"
raiz_copia "$nome" "$copia"

# O que há na raiz fora do que muda sozinho (estado do apt e do dpkg, caches, logs, home).
listar() {
    (cd "$copia" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp \
        -o -path ./run -o -path ./root -o -path ./var/cache -o -path ./var/log \
        -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/tmp \) -prune \
        -o -print | sort)
}
pacotes() { na_raiz "$copia" dpkg-query -W -f='${Package} ${Status}\n' | grep ' installed$' | sort; }

listar >"$saida/arquivos-antes"
pacotes >"$saida/pacotes-antes"
cp "$deb" "$copia/var/tmp/"
deb_na_raiz=/var/tmp/$(basename "$deb")

echo "[pacote] $suite: apt-get install $deb_na_raiz" >&2
na_raiz "$copia" apt-get update -qq
# Sem os recomendados: só as dependências declaradas têm de bastar.
na_raiz "$copia" /bin/sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends $deb_na_raiz >/dev/null"
na_raiz "$copia" dpkg -L quorvel-desktop >"$saida/arquivos-do-pacote"

echo "[pacote] $suite: abrindo quorvel-desktop sob Xvfb" >&2
falhou=()
if ! unshare --mount --pid --fork --kill-child --net -- "$0" --dentro "$copia" "$saida"; then
    falhou+=("a página do export empacotado não pintou em ${PRAZO} s (captura: $saida/tela.png)")
fi
# Com o app aberto, uma linha só, a do app, servindo o export instalado.
[[ -f $saida/stderr-aberto ]] || cp "$saida/stderr" "$saida/stderr-aberto"
padrao='^\[quorvel\] servindo (/[^ ]*) em http://127\.0\.0\.1:47563$'
if [[ $(wc -l <"$saida/stderr-aberto") != 1 || ! $(cat "$saida/stderr-aberto") =~ $padrao ||
    $(realpath -m "${BASH_REMATCH[1]}") != /usr/share/quorvel-desktop/web ]]; then
    falhou+=("o stderr do app devia ser só a linha \"[quorvel] servindo\" com o export instalado:"
        "$(cat "$saida/stderr")")
fi
if ! cmp -s "$saida/stderr" "$saida/stderr-aberto"; then
    echo "[pacote] $suite: ao sair, o stderr ganhou:" >&2
    tail -n +"$(($(wc -l <"$saida/stderr-aberto") + 1))" "$saida/stderr" >&2
fi

echo "[pacote] $suite: apt-get remove --autoremove quorvel-desktop" >&2
na_raiz "$copia" /bin/sh -c "DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq \
    --autoremove quorvel-desktop >/dev/null"
listar >"$saida/arquivos-depois"
pacotes >"$saida/pacotes-depois"
# Nada do pacote (arquivo, ícone, página de manual) nem nada com o nome dele (as pastas próprias).
# Pastas comuns (/usr/share/icons) podem ficar por arquivos que os gatilhos das dependências
# geram, e os arquivos de configuração das dependências ficam até o purge: é o Debian.
while read -r caminho; do
    if [[ -e $copia$caminho && ! -d $copia$caminho ]] &&
        ! grep -qxF "./${caminho#/}" "$saida/arquivos-antes"; then
        echo "$caminho"
    fi
done <"$saida/arquivos-do-pacote" >"$saida/sobras"
diff "$saida/arquivos-antes" "$saida/arquivos-depois" | grep -i '^>.*quorvel' >>"$saida/sobras" || true
[[ -s $saida/sobras ]] && falhou+=("sobrou depois do remove:"$'\n'"$(sort -u "$saida/sobras")")
# Das dependências que vieram, o autoremove só deixa as que um pacote que já estava recomenda
# (o apt guarda recomendados): ficam anotadas.
diff "$saida/pacotes-antes" "$saida/pacotes-depois" | sed -n 's/^> \([^ ]*\) .*/\1/p' \
    >"$saida/dependencias-que-ficaram" || true
estado=$(na_raiz "$copia" dpkg-query -W -f='${Status}' quorvel-desktop 2>/dev/null || true)
[[ -z $estado || $estado == *not-installed ]] || falhou+=("o dpkg ainda tem o pacote: $estado")

rm -rf "$copia"
tempo=$((SECONDS - inicio))
if [[ ${#falhou[@]} -gt 0 ]]; then
    printf '[pacote] %s: FALHOU\n' "$suite" >&2
    printf -- '- %s\n' "${falhou[@]}" >&2
    exit 1
fi
echo "[pacote] $suite: instalou, pintou ($saida/tela.png) e removeu sem sobras em ${tempo} s" \
    "($(wc -l <"$saida/dependencias-que-ficaram") dependências recomendadas por outros ficaram)" >&2
