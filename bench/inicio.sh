#!/usr/bin/env bash
# Compara o início do quorvel-desktop com o Chromium do Debian em modo --app e com o MiniBrowser do
# mesmo WebKitGTK, abrindo as mesmas páginas (os pares as recebem de um nginx): o export de web/ e
# uma SPA real que ninguém aqui escreveu (a do pacote npm swagger-ui-dist, com uma api.json local).
# Mede o tempo do lançamento até a cor da barra do topo da página aparecer na tela, se algum quadro
# claro de tela cheia (cinza do GTK ou página branca) apareceu antes dela, e a memória (PSS de todos
# os processos do lançamento) alguns segundos depois.
# Uso: bench/inicio.sh
# Ambiente: BENCH_RODADAS (5), BENCH_ESPERA_MEMORIA (s depois da cor, 10), BENCH_DISPLAY (primeiro
# display do Xvfb tentado, 150), BENCH_PORTA_NGINX (47565 e a seguinte), BENCH_PRAZO (s até a cor,
# 60), BENCH_PRAZO_PORTA (s esperando a 47563 ficar livre, 600), BENCH_PARES ("chromium
# minibrowser"), BENCH_SPA (export pronto da SPA; padrão: baixa swagger-ui-dist $versao_spa do
# registro do npm para build/bench/), QUORVEL_DESKTOP (binário), QUORVEL_WEB_DIR (export, web/),
# MINIBROWSER e CHROMIUM (binários).
# Sai com 0 mesmo fora das metas (é um relatório); só falha se algo não subir ou não pintar.
set -euo pipefail

dir_bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
raiz=$(dirname "$dir_bench")
rodadas=${BENCH_RODADAS:-5}
espera_memoria=${BENCH_ESPERA_MEMORIA:-10}
primeiro_display=${BENCH_DISPLAY:-150}
porta_nginx=${BENCH_PORTA_NGINX:-47565}
prazo_cor=${BENCH_PRAZO:-60}
prazo_porta=${BENCH_PRAZO_PORTA:-600}
read -r -a pares <<<"${BENCH_PARES:-chromium minibrowser}"
app=${QUORVEL_DESKTOP:-$raiz/build/release/quorvel-desktop}
web=$(realpath "${QUORVEL_WEB_DIR:-$raiz/web}")
minibrowser=${MINIBROWSER:-/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser}
chromium=${CHROMIUM:-$(command -v chromium || echo /usr/bin/chromium)}
versao_spa=5.36.0
porta_app=47563
# Pixels da cor que contam como "a página apareceu": metade da barra do topo da janela menor
# (MiniBrowser, 1024 px de largura), procurados nas 400 linhas de cima.
minimo_pixels=30000
linhas_procuradas=400
# Um quadro claro com isto de pixels (um terço da janela de 1024x768 do MiniBrowser) antes da cor
# é um quadro vazio mostrado antes da página.
minimo_claros=260000
tela=1600x1000x24
# Tamanho de página da janela principal da Quorvel (o Chromium abre com o mesmo).
largura_pagina=1280
altura_pagina=820
declare -A meta_tempo=([chromium]=1.0 [minibrowser]=0.5)
declare -A meta_memoria=([chromium]=0.6)
declare -A nome_par=([chromium]="Chromium --app" [minibrowser]=MiniBrowser)

source "$dir_bench/comum.sh"

for programa in Xvfb nginx dbus-run-session setsid python3 curl tar; do
    command -v "$programa" >/dev/null || falhar "$programa não encontrado (scripts/dependencias.sh bench)"
done
[[ -x $app ]] || falhar "binário não encontrado: $app (cmake --preset release && cmake --build --preset release)"
for par in "${pares[@]}"; do
    case $par in
        minibrowser) [[ -x $minibrowser ]] || falhar "MiniBrowser não encontrado: $minibrowser (vem no libwebkitgtk-6.0-4; defina MINIBROWSER)" ;;
        chromium) [[ -x $chromium ]] || falhar "Chromium não encontrado: $chromium (apt-get install chromium; defina CHROMIUM)" ;;
        *) falhar "par desconhecido em BENCH_PARES: $par (chromium, minibrowser)" ;;
    esac
done
[[ -f $web/index.html ]] || falhar "export sem index.html: $web"
[[ $rodadas =~ ^[1-9][0-9]*$ ]] || falhar "BENCH_RODADAS deve ser um inteiro positivo"

# A SPA de um pacote npm, com a descrição de API de exemplo trocada por uma local (sem rede na hora).
preparar_spa() {
    local destino=$raiz/build/bench/swagger-ui-dist-$versao_spa
    if [[ ! -f $destino/index.html ]]; then
        local pacote=$raiz/build/bench/swagger-ui-dist-$versao_spa.tgz
        mkdir -p "$raiz/build/bench"
        echo "baixando swagger-ui-dist $versao_spa do registro do npm..." >&2
        curl -fsSL -o "$pacote" "https://registry.npmjs.org/swagger-ui-dist/-/swagger-ui-dist-$versao_spa.tgz" ||
            falhar "não foi possível baixar swagger-ui-dist (defina BENCH_SPA com um export pronto)"
        rm -rf "$destino.tmp" && mkdir -p "$destino.tmp"
        tar -xzf "$pacote" -C "$destino.tmp" --strip-components=1
        cp "$dir_bench/api.json" "$destino.tmp/api.json"
        sed -i 's#url: "https://petstore.swagger.io/v2/swagger.json"#url: "./api.json"#' "$destino.tmp/swagger-initializer.js"
        grep -q '"./api.json"' "$destino.tmp/swagger-initializer.js" || falhar "swagger-initializer.js mudou de forma"
        rm -rf "$destino" && mv "$destino.tmp" "$destino"
    fi
    echo "$destino"
}
spa=$(realpath "${BENCH_SPA:-$(preparar_spa)}")
[[ -f $spa/index.html ]] || falhar "SPA sem index.html: $spa"

# Cada página: diretório, cor da barra do topo, porta do nginx que a serve aos pares.
paginas=(web spa)
declare -A dir_pagina=([web]=$web [spa]=$spa)
declare -A cor_pagina=([web]=005DED [spa]=1B1B1B)
declare -A porta_pagina=([web]=$porta_nginx [spa]=$((porta_nginx + 1)))

temp=$(mktemp -d /tmp/bench-inicio.XXXXXX)
# Como root, os três rodam como um usuário comum (nobody), como na mesa de quem usa: o Chromium
# recusa o próprio sandbox como root, e sem ele a comparação com o do WebKit não seria justa.
usuario_do_lancamento=65534:65534
como_usuario=()
if ((EUID == 0)); then
    como_usuario=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 755 "$temp"
fi
sessoes=() # líderes de sessão (setsid) dos apps lançados; cada sessão leva seus descendentes
outros=()  # Xvfb e nginx

# Termina uma sessão inteira (app, dbus, processos do WebKit, at-spi) e espera ela sumir.
encerrar_sessao() {
    local sid=$1
    pkill -TERM -s "$sid" 2>/dev/null || true
    for _ in {1..100}; do pgrep -s "$sid" >/dev/null || return 0; sleep 0.05; done
    pkill -KILL -s "$sid" 2>/dev/null || true
    for _ in {1..40}; do pgrep -s "$sid" >/dev/null || return 0; sleep 0.05; done
}

encerrar_processo() {
    local pid=$1
    kill -TERM "$pid" 2>/dev/null || true
    for _ in {1..100}; do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

encerrar() {
    local sid pid
    for sid in "${sessoes[@]}"; do encerrar_sessao "$sid"; done
    for pid in "${outros[@]}"; do encerrar_processo "$pid"; done
    # Rede de segurança: algo que tenha saído da sessão mas herdou nosso XDG_RUNTIME_DIR.
    for pid in $(grep -lsF "XDG_RUNTIME_DIR=$temp/" /proc/[0-9]*/environ | cut -d/ -f3); do
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$temp"
}
trap encerrar EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Espera a porta do app ficar livre: outro teste pode estar usando; nunca mexe no processo dele.
esperar_porta_livre() {
    local limite=$((SECONDS + prazo_porta)) avisou=0
    while porta_ocupada "$porta_app"; do
        ((avisou)) || { echo "  porta $porta_app ocupada por outro processo; esperando..." >&2; avisou=1; }
        ((SECONDS < limite)) || falhar "porta $porta_app continuou ocupada por ${prazo_porta}s"
        sleep 1
    done
}

# Sobe um Xvfb novo em $1 (framebuffer em $1/Xvfb_screen0); define display e pid_xvfb.
subir_xvfb() {
    local dir=$1 n
    mkdir -p "$dir"
    for ((n = primeiro_display; n < primeiro_display + 50; n++)); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        : >"$dir/display"
        Xvfb ":$n" -screen 0 "$tela" -fbdir "$dir" -nolisten tcp -noreset -displayfd 3 \
            3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
        pid_xvfb=$!
        # -displayfd: o Xvfb escreve o número quando já aceita clientes.
        for _ in {1..200}; do
            [[ -s $dir/display ]] && break
            kill -0 "$pid_xvfb" 2>/dev/null || break
            sleep 0.025
        done
        if [[ -s $dir/display ]] && kill -0 "$pid_xvfb" 2>/dev/null; then
            outros+=("$pid_xvfb")
            display=":$n"
            return 0
        fi
        # Outro programa pegou o mesmo número entre a verificação e o início: tenta o próximo.
        encerrar_processo "$pid_xvfb"
    done
    falhar "nenhum display livre de :$primeiro_display a :$((n - 1))"
}

tirar_de() { # lista item -> remove item do array nomeado
    local -n lista=$1
    local novo=() x
    for x in "${lista[@]}"; do [[ $x == "$2" ]] || novo+=("$x"); done
    lista=("${novo[@]}")
}

# Nome pelo argv[0] (o comm corta em 15 caracteres: WebKitNetworkPr); os processos do Chromium
# reescrevem a linha de comando numa só, com o papel no --type.
nome_do_processo() {
    local linha nome
    linha=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null || true)
    nome=${linha%% *}
    nome=${nome##*/}
    if [[ $nome == chromium ]]; then
        [[ $linha =~ --type=([a-z-]+) ]] && nome=chromium-${BASH_REMATCH[1]}
    fi
    echo "${nome:-sumiu}"
}

# Todos os processos do lançamento: a sessão (setsid) leva o programa e o que ele criou, também
# o que saiu da árvore (o crashpad do Chromium); falha se não sobrou nenhum além do dbus.
processos_da_sessao() {
    local p achou=1
    for p in $(pgrep -s "$1"); do
        echo "$p"
        case $(cat "/proc/$p/comm" 2>/dev/null) in dbus-daemon | dbus-run-sessio) ;; *) achou=0 ;; esac
    done
    return "$achou"
}

pss_kb() { awk '/^Pss:/ {print $2; found = 1} END {if (!found) print 0}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# Um lançamento: lado (quorvel|minibrowser|chromium), página, rótulo; define tempo_ms, claro
# (1 se um quadro claro de tela cheia veio antes da cor), memoria_kb e partes. Com
# medir_memoria=0 (aquecimento) só espera a cor. porta_tomada=1: o lançamento não valeu.
lancar() {
    local lado=$1 pagina=$2 rotulo=$3 medir_memoria=${4:-1}
    local dir=$temp/$rotulo-$pagina-$lado cor=${cor_pagina[$2]}
    local endereco=http://127.0.0.1:${porta_pagina[$2]}/
    local -a comando ambiente
    mkdir -p "$dir"/{home,config,data,cache,state,run,chromium}
    chmod 700 "$dir/run"
    ((${#como_usuario[@]})) && chown -R "$usuario_do_lancamento" "$dir"/{home,config,data,cache,state,run,chromium}
    case $lado in
        quorvel) comando=("$app"); esperar_porta_livre ;;
        minibrowser) comando=("$minibrowser" "$endereco") ;;
        chromium)
            # Perfil novo a cada lançamento, como os outros dois, e com o sandbox dele, como o
            # WebKit tem o seu.
            comando=("$chromium" "--app=$endereco" "--user-data-dir=$dir/chromium" --no-first-run
                --no-default-browser-check --password-store=basic
                "--window-size=$largura_pagina,$altura_pagina")
            ;;
    esac
    subir_xvfb "$dir/fb"
    ambiente=(PATH="$PATH" LANG=C.UTF-8 DISPLAY="$display" HOME="$dir/home"
        XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
        XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/run" NO_AT_BRIDGE=1)
    [[ $lado == quorvel ]] && ambiente+=(QUORVEL_WEB_DIR="${dir_pagina[$pagina]}")

    python3 "$dir_bench/esperar_cor.py" "$dir/fb/Xvfb_screen0" "$cor" "$minimo_pixels" \
        "$prazo_cor" "$linhas_procuradas" 5 "$minimo_claros" >"$dir/cor.txt" 2>"$dir/cor.err" &
    local pid_cor=$!
    outros+=("$pid_cor")
    until grep -q '^pronto' "$dir/cor.txt" 2>/dev/null; do
        kill -0 "$pid_cor" 2>/dev/null || { cat "$dir/cor.err" >&2; falhar "esperar_cor.py não subiu"; }
        sleep 0.01
    done

    # Cada linha do stderr ganha o instante em que chegou (para ver quando o servidor subiu).
    local inicio=$EPOCHREALTIME
    "${como_usuario[@]}" env -i "${ambiente[@]}" setsid dbus-run-session -- "${comando[@]}" </dev/null \
        >"$dir/saida.log" 2> >(while IFS= read -r linha; do printf '%s %s\n' "$EPOCHREALTIME" "$linha"; done >"$dir/erro.log") &
    local sid=$!
    sessoes+=("$sid")

    local achou=0
    wait "$pid_cor" && achou=1
    tirar_de outros "$pid_cor"
    if ((!achou)); then
        cat "$dir/cor.err" "$dir/erro.log" >&2 2>/dev/null || true
        falhar "$lado ($pagina, $rotulo): a cor #$cor não apareceu em ${prazo_cor}s"
    fi
    local instante primeiro_claro
    read -r instante _ primeiro_claro < <(sed -n 2p "$dir/cor.txt")
    tempo_ms=$(awk -v a="$inicio" -v b="$instante" 'BEGIN {printf "%.0f", (b - a) * 1000}')
    claro=1
    [[ $primeiro_claro == - ]] && claro=0

    processos_da_sessao "$sid" >/dev/null ||
        { cat "$dir/erro.log" >&2; falhar "$lado ($pagina, $rotulo): o processo terminou depois de pintar"; }
    if [[ $lado == quorvel ]]; then
        # A página de "porta ocupada" também é azul: só vale se o próprio servidor subiu.
        if ! grep -q '\[quorvel\] servindo ' "$dir/erro.log"; then
            encerrar_lancamento "$sid"
            if grep -q "porta $porta_app ocupada" "$dir/erro.log"; then
                # Outro processo pegou a porta entre a verificação e o início: o lançamento não vale.
                rm -rf "$dir"
                porta_tomada=1
                return 0
            fi
            cat "$dir/erro.log" >&2
            falhar "quorvel ($pagina, $rotulo): o servidor embarcado não subiu"
        fi
        servindo_ms=$(awk -v a="$inicio" '/\[quorvel\] servindo / {printf "%.0f", ($1 - a) * 1000; exit}' "$dir/erro.log")
    fi

    memoria_kb=0
    partes=""
    if ((medir_memoria)); then
        sleep "$(awk -v i="$instante" -v e="$espera_memoria" -v t="$EPOCHREALTIME" 'BEGIN {d = i + e - t; if (d < 0) d = 0; printf "%.3f", d}')"
        local p nome kb
        local -A por_nome=()
        for p in $(processos_da_sessao "$sid"); do
            nome=$(nome_do_processo "$p")
            [[ $lado == quorvel && $nome == quorvel-desktop ]] && nome=interface
            # O barramento de sessão é de mentira (dbus-run-session): fora da conta dos três.
            [[ $nome == dbus-daemon || $nome == dbus-run-session ]] && continue
            kb=$(pss_kb "$p")
            por_nome[$nome]=$((${por_nome[$nome]:-0} + kb))
            memoria_kb=$((memoria_kb + kb))
            if [[ $nome == WebKitWebProcess && $lado == quorvel && -z $caminho_de_desenho ]]; then
                # O processo da página herda o ambiente que a interface pôs para si.
                caminho_de_desenho=$(tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | sed -n 's/^GSK_RENDERER=//p')
                caminho_de_desenho=${caminho_de_desenho:-o padrão do GTK (GL)}
            fi
        done
        ((memoria_kb > 0)) || falhar "$lado ($pagina, $rotulo): o processo terminou antes da medida de memória"
        for nome in "${!por_nome[@]}"; do partes+="$nome=${por_nome[$nome]} "; done
        if [[ -z ${janela[$lado]:-} ]] && command -v xwininfo >/dev/null; then
            janela[$lado]=$(DISPLAY=$display xwininfo -root -children 2>/dev/null |
                awk '/^ +0x/ && $0 !~ /1x1\+/ {for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) {sub(/\+.*/, "", $i); print $i; exit}}')
        fi
    fi

    encerrar_lancamento "$sid"
    rm -rf "$dir/fb"
}

encerrar_lancamento() { # sid
    encerrar_sessao "$1"
    tirar_de sessoes "$1"
    wait "$1" 2>/dev/null || true
    encerrar_processo "$pid_xvfb"
    tirar_de outros "$pid_xvfb"
}

# lancar, repetindo enquanto outro processo tomar a porta do app no instante do início.
lancar_valendo() {
    local _
    for _ in {1..20}; do
        porta_tomada=0
        lancar "$@"
        ((porta_tomada)) || return 0
        echo "  porta $porta_app tomada por outro processo durante o início ($1, $2, $3); repetindo" >&2
        sleep 1
    done
    falhar "a porta $porta_app foi tomada por outro processo em 20 tentativas"
}

# --- nginx servindo as mesmas páginas aos pares ---
for pagina in "${paginas[@]}"; do
    porta_ocupada "${porta_pagina[$pagina]}" &&
        falhar "porta ${porta_pagina[$pagina]} (nginx) já está em uso (defina BENCH_PORTA_NGINX)"
done
for pagina in "${paginas[@]}"; do
    subir_nginx "$temp/nginx-$pagina" "${porta_pagina[$pagina]}" "${dir_pagina[$pagina]}" 1 "$tipos_do_sistema"
    outros+=("$pid_subido")
done
for pagina in "${paginas[@]}"; do
    for _ in {1..100}; do porta_ocupada "${porta_pagina[$pagina]}" && break; sleep 0.05; done
    porta_ocupada "${porta_pagina[$pagina]}" ||
        { cat "$temp/nginx-$pagina/erro.log" >&2; falhar "nginx não subiu na porta ${porta_pagina[$pagina]}"; }
done

# --- Medidas ---
lados=(quorvel "${pares[@]}")
declare -A tempos=() memorias=() claros=() servindo=() janela=()
declare -A partes_rodadas=() # lado,página -> uma linha "nome=kb ..." por rodada
caminho_de_desenho=""

echo "app: $app"
for par in "${pares[@]}"; do
    case $par in
        minibrowser) echo "MiniBrowser: $minibrowser (WebKitGTK $(dpkg-query -W -f='${Version}' libwebkitgtk-6.0-4 2>/dev/null || echo '?'))" ;;
        chromium) echo "Chromium: $chromium ($(dpkg-query -W -f='${Version}' chromium 2>/dev/null || echo '?')), --app, janela ${largura_pagina}x$altura_pagina" ;;
    esac
done
echo "páginas: web=$web (#${cor_pagina[web]}), spa=$spa (#${cor_pagina[spa]})"
echo "rodadas: $rodadas; memória ${espera_memoria}s depois da cor; $(nproc) núcleos; Xvfb $tela"
((${#como_usuario[@]})) && echo "lançamentos como o usuário nobody ($usuario_do_lancamento), com os sandboxes ligados"
echo "aquecimento (um lançamento de cada, fora das contas)..."
for pagina in "${paginas[@]}"; do
    for lado in "${lados[@]}"; do lancar_valendo "$lado" "$pagina" aquecimento 0; done
done

for ((rodada = 1; rodada <= rodadas; rodada++)); do
    for pagina in "${paginas[@]}"; do
        # Gira a ordem a cada rodada para não favorecer um lado com cache ou frequência da CPU.
        ordem=()
        for ((i = 0; i < ${#lados[@]}; i++)); do ordem+=("${lados[(i + rodada) % ${#lados[@]}]}"); done
        for lado in "${ordem[@]}"; do
            servindo_ms=""
            lancar_valendo "$lado" "$pagina" "rodada$rodada"
            tempos[$lado,$pagina]+="$tempo_ms "
            memorias[$lado,$pagina]+="$memoria_kb "
            claros[$lado,$pagina]=$((${claros[$lado,$pagina]:-0} + claro))
            partes_rodadas[$lado,$pagina]+="$partes"$'\n'
            [[ $lado == quorvel ]] && servindo[$pagina]+="$servindo_ms "
            aviso=""
            ((claro)) && aviso="   quadro claro antes da página"
            printf 'rodada %d/%d %-4s %-12s %5d ms até a cor   %7.1f MiB PSS%s\n' "$rodada" "$rodadas" \
                "$pagina" "$lado" "$tempo_ms" "$(awk -v k="$memoria_kb" 'BEGIN {print k / 1024}')" "$aviso"
        done
    done
done

# --- Relatório ---

linha_metrica() { # rótulo valores_quorvel valores_par divisor unidade par meta
    local q m razao estado=informativo
    q=$(mediana <<<"$2")
    m=$(mediana <<<"$3")
    razao=$(awk -v q="$q" -v m="$m" 'BEGIN {printf "%.2f", q / m}')
    [[ -n $7 ]] && estado=$(awk -v q="$q" -v m="$m" -v meta="$7" 'BEGIN {e = "acima da meta"; if (q <= m * meta) e = "ok"; print e}')
    printf '  %-24s %10.1f %10.1f  %-15s %6s %7s  %s\n' "$1 ($5)" \
        "$(awk -v v="$q" -v d="$4" 'BEGIN {print v / d}')" "$(awk -v v="$m" -v d="$4" 'BEGIN {print v / d}')" \
        "${nome_par[$6]}" "$razao" "${7:+≤ $7}" "$estado"
}

for pagina in "${paginas[@]}"; do
    echo
    echo "página $pagina (${dir_pagina[$pagina]}), medianas de $rodadas rodada(s):"
    printf '  %-24s %10s %10s  %-15s %6s %7s  %s\n' métrica quorvel par par razão meta estado
    for par in "${pares[@]}"; do
        linha_metrica "início até a cor" "${tempos[quorvel,$pagina]}" "${tempos[$par,$pagina]}" 1 ms "$par" "${meta_tempo[$par]:-}"
    done
    for par in "${pares[@]}"; do
        linha_metrica "memória PSS total" "${memorias[quorvel,$pagina]}" "${memorias[$par,$pagina]}" 1024 MiB "$par" "${meta_memoria[$par]:-}"
    done
    for lado in "${lados[@]}"; do
        printf '  %-12s ms até a cor: %s | KiB PSS: %s | quadro claro antes da página: %d de %d\n' "$lado" \
            "${tempos[$lado,$pagina]% }" "${memorias[$lado,$pagina]% }" "${claros[$lado,$pagina]:-0}" "$rodadas"
    done
    echo "  quorvel, ms até a linha \"servindo\" no stderr: ${servindo[$pagina]% }"
    # Mediana por processo (interface, WebKitWebProcess, WebKitNetworkProcess, bwrap, ...).
    for lado in "${lados[@]}"; do
        printf '  PSS por processo, mediana (MiB), %s:' "$lado"
        tr ' ' '\n' <<<"${partes_rodadas[$lado,$pagina]}" | grep '=' | awk -F= '{v[$1] = v[$1] " " $2} END {for (n in v) print n, v[n]}' |
            sort | while read -r nome valores; do
                printf ' %s %.1f' "$nome" "$(awk -v k="$(mediana <<<"$valores")" 'BEGIN {print k / 1024}')"
            done
        echo
    done
done
echo
janelas=""
for lado in "${lados[@]}"; do janelas+="$lado ${janela[$lado]:-?} "; done
echo "janelas: $janelas"
echo "caminho de desenho da quorvel nesta máquina: GSK_RENDERER=${caminho_de_desenho:-?} (visto no processo da página)"
echo "tempo: do lançamento (env + setsid + dbus-run-session) até $minimo_pixels pixels da cor da barra do topo na"
echo "  tela do Xvfb (lida a cada 5 ms); quadro claro: $minimo_claros pixels ou mais com os três canais >= 0xE0 antes"
echo "memória: todos os processos da sessão do lançamento (interface, processos do WebKit ou do Chromium, bwrap,"
echo "  xdg-dbus-proxy) menos o dbus de mentira; o quorvel inclui o servidor HTTP embarcado; o nginx fica fora"
echo "razão = quorvel/par"
exit 0
