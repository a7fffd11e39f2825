#!/usr/bin/env bash
# Raízes de Debian em build/raizes/, feitas com o mmdebstrap a partir do registro de pacotes do
# Debian (as fontes do apt desta máquina não mudam) e guardadas para a próxima vez.
# Incluído (source) pelos scripts de teste; precisa de root.
#
#   raiz_base NOME SUITE VARIANTE [PACOTES...]
#                                       cria build/raizes/NOME se falta ou se a receita mudou
#   raiz_copia NOME COPIA               COPIA = cópia nova de NOME (para sujar à vontade)
#   na_raiz [--sem-rede] DIR CMD...     roda CMD dentro de DIR, com /proc, /dev, /sys e /tmp
#                                       (e os .deb baixados em RAIZ_CACHE_APT, se definida)
#   travar_raiz NOME                    trava NOME até o script acabar (duas rodadas nunca
#                                       usam a mesma raiz ao mesmo tempo)

raizes="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/raizes"

raiz_mensagem() { echo "[raiz] $*" >&2; }

raiz_ferramentas() {
    local faltando=()
    command -v mmdebstrap >/dev/null || faltando+=(mmdebstrap)
    command -v ip >/dev/null || faltando+=(iproute2)
    command -v unshare >/dev/null || faltando+=(util-linux)
    [[ ${#faltando[@]} -eq 0 ]] && return 0
    raiz_mensagem "instalando: ${faltando[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${faltando[@]}"
}

travar_raiz() {
    mkdir -p "$raizes"
    exec {trava_da_raiz}>"$raizes/$1.trava"
    if ! flock -n "$trava_da_raiz"; then
        raiz_mensagem "$1 em uso por outra rodada; esperando"
        flock "$trava_da_raiz"
    fi
}

raiz_base() {
    local nome=$1 suite=$2 variante=$3
    shift 3
    local destino="$raizes/$nome"
    # A receita inteira: mudou um pacote, a raiz é feita de novo.
    local receita="mmdebstrap --variant=$variante --mode=root $suite include=$*"
    if [[ -f $destino/.receita && $(cat "$destino/.receita") == "$receita" ]]; then
        return 0
    fi
    raiz_ferramentas
    rm -rf "$destino" "$destino.nova"
    mkdir -p "$raizes"
    raiz_mensagem "criando $nome ($suite)"
    local incluir=()
    [[ $# -gt 0 ]] && incluir=("--include=$(IFS=,; echo "$*")")
    # Sem espelho explícito: o mmdebstrap usa o do Debian com as atualizações de segurança.
    # O policy-rc.d fica: nenhum pacote instalado depois sobe serviço dentro da raiz.
    mmdebstrap --quiet --variant="$variante" --mode=root "${incluir[@]}" \
        --customize-hook='printf "#!/bin/sh\nexit 101\n" > "$1/usr/sbin/policy-rc.d"' \
        --customize-hook='chmod 755 "$1/usr/sbin/policy-rc.d"' \
        "$suite" "$destino.nova"
    echo "$receita" >"$destino.nova/.receita"
    mv "$destino.nova" "$destino"
}

raiz_copia() {
    local origem="$raizes/$1" copia=$2
    rm -rf "$copia"
    cp -a "$origem" "$copia"
}

na_raiz() {
    local rede=()
    if [[ $1 == --sem-rede ]]; then
        rede=(--net)
        shift
    fi
    local dir=$1
    shift
    # Sem rede: a porta fixa do app fica num namespace só desta rodada (com o loopback ligado).
    # Com rede: o apt da raiz resolve nomes como esta máquina.
    [[ ${#rede[@]} -gt 0 ]] || cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
    [[ -z ${RAIZ_CACHE_APT:-} ]] || mkdir -p "$RAIZ_CACHE_APT/partial"
    unshare --mount --pid --fork --kill-child "${rede[@]}" -- /bin/bash -c '
        set -e
        dir=$1 rede=$2 cache=$3
        shift 3
        # Uma cópia descartável da raiz baixa cada pacote uma vez só.
        # A raiz como ponto de montagem: o bwrap do WebKit muda a propagação do "/".
        mount --bind "$dir" "$dir"
        [[ -z $cache ]] || mount --bind "$cache" "$dir/var/cache/apt/archives"
        mount -t proc proc "$dir/proc"
        mount --rbind /dev "$dir/dev"
        mount --rbind /sys "$dir/sys"
        mount -t tmpfs tmpfs "$dir/tmp"
        [[ $rede == sem ]] && ip link set lo up
        exec chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
    ' na_raiz "$dir" "$([[ ${#rede[@]} -gt 0 ]] && echo sem || echo com)" "${RAIZ_CACHE_APT:-}" "$@"
}
