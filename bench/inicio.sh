#!/usr/bin/env bash
# Compara o início do quorvel-desktop com o MiniBrowser do mesmo WebKitGTK abrindo o mesmo export
# servido pelo nginx: tempo do lançamento até a cor da barra do topo (#005DED) aparecer na tela, e
# memória (PSS do processo e de todos os descendentes) alguns segundos depois.
# Uso: bench/inicio.sh
# Ambiente: BENCH_RODADAS (5), BENCH_ESPERA_MEMORIA (s depois da cor, 10), BENCH_DISPLAY (primeiro
# display do Xvfb tentado, 150), BENCH_PORTA_NGINX (47565), BENCH_PRAZO (s até a cor, 60),
# BENCH_PRAZO_PORTA (s esperando a 47563 ficar livre, 600), QUORVEL_DESKTOP (binário),
# QUORVEL_WEB_DIR (export, web/), MINIBROWSER (binário).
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
app=${QUORVEL_DESKTOP:-$raiz/build/release/quorvel-desktop}
web=$(realpath "${QUORVEL_WEB_DIR:-$raiz/web}")
minibrowser=${MINIBROWSER:-/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser}
porta_app=47563
cor=005DED
# Pixels da cor que contam como "a página apareceu": metade da barra do topo (64 px de altura)
# da janela menor (MiniBrowser, 1024 px de largura), procurados nas 400 linhas de cima.
minimo_pixels=30000
linhas_procuradas=400
tela=1600x1000x24
meta=1.05

falhar() { echo "erro: $*" >&2; exit 1; }

for programa in Xvfb nginx dbus-run-session setsid python3; do
    command -v "$programa" >/dev/null || falhar "$programa não encontrado (apt-get install xvfb nginx-light dbus)"
done
[[ -x $app ]] || falhar "binário não encontrado: $app (cmake --preset release && cmake --build --preset release)"
[[ -x $minibrowser ]] || falhar "MiniBrowser não encontrado: $minibrowser (vem no libwebkitgtk-6.0-4; defina MINIBROWSER)"
[[ -f $web/index.html ]] || falhar "export sem index.html: $web"
[[ $rodadas =~ ^[1-9][0-9]*$ ]] || falhar "BENCH_RODADAS deve ser um inteiro positivo"

temp=$(mktemp -d /tmp/bench-inicio.XXXXXX)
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

porta_ocupada() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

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

# Descendentes de um processo (filhos de todas as threads, recursivo).
descendentes() {
    local filho
    for filho in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        echo "$filho"
        descendentes "$filho"
    done
}

pss_kb() { awk '/^Pss:/ {print $2; found = 1} END {if (!found) print 0}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# Um lançamento: lado (quorvel|minibrowser), rótulo; define tempo_ms, memoria_kb e partes.
# Com medir_memoria=0 (aquecimento) só espera a cor. porta_tomada=1: o lançamento não valeu.
lancar() {
    local lado=$1 rotulo=$2 medir_memoria=${3:-1}
    local dir=$temp/$rotulo-$lado
    local -a comando ambiente
    mkdir -p "$dir"/{home,config,data,cache,state,run}
    chmod 700 "$dir/run"
    case $lado in
        quorvel) comando=("$app"); esperar_porta_livre ;;
        minibrowser) comando=("$minibrowser" "http://127.0.0.1:$porta_nginx/") ;;
    esac
    subir_xvfb "$dir/fb"
    ambiente=(PATH="$PATH" LANG=C.UTF-8 DISPLAY="$display" HOME="$dir/home"
        XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
        XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/run" NO_AT_BRIDGE=1)
    [[ $lado == quorvel ]] && ambiente+=(QUORVEL_WEB_DIR="$web")

    python3 "$dir_bench/esperar_cor.py" "$dir/fb/Xvfb_screen0" "$cor" "$minimo_pixels" \
        "$prazo_cor" "$linhas_procuradas" 5 >"$dir/cor.txt" 2>"$dir/cor.err" &
    local pid_cor=$!
    outros+=("$pid_cor")
    until grep -q '^pronto' "$dir/cor.txt" 2>/dev/null; do
        kill -0 "$pid_cor" 2>/dev/null || { cat "$dir/cor.err" >&2; falhar "esperar_cor.py não subiu"; }
        sleep 0.01
    done

    # Cada linha do stderr ganha o instante em que chegou (para ver quando o servidor subiu).
    local inicio=$EPOCHREALTIME
    env -i "${ambiente[@]}" setsid dbus-run-session -- "${comando[@]}" </dev/null \
        >"$dir/saida.log" 2> >(while IFS= read -r linha; do printf '%s %s\n' "$EPOCHREALTIME" "$linha"; done >"$dir/erro.log") &
    local sid=$!
    sessoes+=("$sid")

    local achou=0
    wait "$pid_cor" && achou=1
    tirar_de outros "$pid_cor"
    if ((!achou)); then
        cat "$dir/cor.err" "$dir/erro.log" >&2 2>/dev/null || true
        falhar "$lado ($rotulo): a cor #$cor não apareceu em ${prazo_cor}s"
    fi
    local instante
    read -r instante _ < <(sed -n 2p "$dir/cor.txt")
    tempo_ms=$(awk -v a="$inicio" -v b="$instante" 'BEGIN {printf "%.0f", (b - a) * 1000}')

    local processo
    processo=$(pgrep -P "$sid" -x "$(basename "${comando[0]}" | cut -c1-15)" || true)
    [[ -n $processo ]] || { cat "$dir/erro.log" >&2; falhar "$lado ($rotulo): o processo terminou depois de pintar"; }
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
            falhar "quorvel ($rotulo): o servidor embarcado não subiu"
        fi
        servindo_ms=$(awk -v a="$inicio" '/\[quorvel\] servindo / {printf "%.0f", ($1 - a) * 1000; exit}' "$dir/erro.log")
    fi

    memoria_kb=0
    partes=""
    if ((medir_memoria)); then
        sleep "$(awk -v i="$instante" -v e="$espera_memoria" -v t="$EPOCHREALTIME" 'BEGIN {d = i + e - t; if (d < 0) d = 0; printf "%.3f", d}')"
        kill -0 "$processo" 2>/dev/null || falhar "$lado ($rotulo): o processo terminou antes da medida de memória"
        local p nome kb
        local -A por_nome=()
        for p in "$processo" $(descendentes "$processo"); do
            kb=$(pss_kb "$p")
            # Nome pelo argv[0]: o comm corta em 15 caracteres (WebKitNetworkPr).
            nome=$(tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | head -n 1 || true)
            nome=${nome##*/}
            nome=${nome:-sumiu}
            [[ $p == "$processo" ]] && nome=interface
            por_nome[$nome]=$((${por_nome[$nome]:-0} + kb))
            memoria_kb=$((memoria_kb + kb))
        done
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
        echo "  porta $porta_app tomada por outro processo durante o início ($1, $2); repetindo" >&2
        sleep 1
    done
    falhar "a porta $porta_app foi tomada por outro processo em 20 tentativas"
}

# --- nginx servindo o mesmo export para o MiniBrowser ---
porta_ocupada "$porta_nginx" && falhar "porta $porta_nginx (nginx) já está em uso (defina BENCH_PORTA_NGINX)"
mkdir -p "$temp/nginx"
usuario=""
((EUID == 0)) && usuario="user $(id -un) $(id -gn);"
tipos="include /etc/nginx/mime.types;"
[[ -f /etc/nginx/mime.types ]] ||
    tipos="types { text/html html; text/css css; application/javascript js; image/svg+xml svg; }"
cat >"$temp/nginx/nginx.conf" <<EOF
$usuario
daemon off;
master_process on;
worker_processes 1;
pid $temp/nginx/nginx.pid;
error_log $temp/nginx/erro.log warn;
events { worker_connections 256; }
http {
    access_log off;
    $tipos
    default_type application/octet-stream;
    sendfile on;
    client_body_temp_path $temp/nginx/corpo;
    proxy_temp_path $temp/nginx/proxy;
    fastcgi_temp_path $temp/nginx/fastcgi;
    uwsgi_temp_path $temp/nginx/uwsgi;
    scgi_temp_path $temp/nginx/scgi;
    server {
        listen 127.0.0.1:$porta_nginx;
        root $web;
        location / { try_files \$uri /index.html; }
    }
}
EOF
nginx -p "$temp/nginx/" -c "$temp/nginx/nginx.conf" -e "$temp/nginx/erro.log" </dev/null >"$temp/nginx/saida.log" 2>&1 &
outros+=($!)
for _ in {1..100}; do porta_ocupada "$porta_nginx" && break; sleep 0.05; done
porta_ocupada "$porta_nginx" || { cat "$temp/nginx/erro.log" >&2; falhar "nginx não subiu na porta $porta_nginx"; }

# --- Medidas ---
declare -A tempos=() memorias=() servindo=() janela=()
declare -A partes_rodadas=() # lado -> uma linha "nome=kb ..." por rodada

echo "app: $app"
echo "MiniBrowser: $minibrowser (WebKitGTK $(dpkg-query -W -f='${Version}' libwebkitgtk-6.0-4 2>/dev/null || echo '?'))"
echo "export: $web; rodadas: $rodadas; memória ${espera_memoria}s depois da cor; $(nproc) núcleos; Xvfb $tela"
echo "aquecimento (um lançamento de cada, fora das contas)..."
lancar_valendo quorvel aquecimento 0
lancar_valendo minibrowser aquecimento 0

for ((rodada = 1; rodada <= rodadas; rodada++)); do
    # Alterna quem vai primeiro para não favorecer um lado com cache ou frequência da CPU.
    ordem=(quorvel minibrowser)
    ((rodada % 2 == 0)) && ordem=(minibrowser quorvel)
    for lado in "${ordem[@]}"; do
        servindo_ms=""
        lancar_valendo "$lado" "rodada$rodada"
        tempos[$lado]+="$tempo_ms "
        memorias[$lado]+="$memoria_kb "
        partes_rodadas[$lado]+="$partes"$'\n'
        [[ $lado == quorvel ]] && servindo[$lado]+="$servindo_ms "
        printf 'rodada %d/%d %-12s %5d ms até a cor   %7.1f MiB PSS\n' "$rodada" "$rodadas" "$lado" \
            "$tempo_ms" "$(awk -v k="$memoria_kb" 'BEGIN {print k / 1024}')"
    done
done

# --- Relatório ---
mediana() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

linha_metrica() { # rótulo valores_quorvel valores_minibrowser divisor unidade
    local q m razao estado
    q=$(mediana <<<"$2")
    m=$(mediana <<<"$3")
    razao=$(awk -v q="$q" -v m="$m" 'BEGIN {printf "%.2f", q / m}')
    estado=$(awk -v q="$q" -v m="$m" -v meta="$meta" 'BEGIN {e = "acima da meta"; if (q <= m * meta) e = "ok"; print e}')
    printf '%-28s %12.1f %12.1f %8s %8s  %s\n' "$1 ($5)" "$(awk -v v="$q" -v d="$4" 'BEGIN {print v / d}')" \
        "$(awk -v v="$m" -v d="$4" 'BEGIN {print v / d}')" "$razao" "≤ $meta" "$estado"
}

echo
printf '%-28s %12s %12s %8s %8s  %s\n' "métrica (mediana)" quorvel MiniBrowser razão meta estado
linha_metrica "início até a cor" "${tempos[quorvel]}" "${tempos[minibrowser]}" 1 ms
linha_metrica "memória PSS total" "${memorias[quorvel]}" "${memorias[minibrowser]}" 1024 MiB
echo
echo "por rodada, ms até a cor: quorvel ${tempos[quorvel]% } | MiniBrowser ${tempos[minibrowser]% }"
echo "por rodada, KiB PSS: quorvel ${memorias[quorvel]% } | MiniBrowser ${memorias[minibrowser]% }"
echo "por rodada, ms até a linha \"servindo\" do quorvel no stderr: ${servindo[quorvel]% }"
# Mediana por processo (interface, WebKitWebProcess, WebKitNetworkProcess, bwrap, ...).
for lado in quorvel minibrowser; do
    printf 'PSS por processo, mediana (MiB), %s:' "$lado"
    tr ' ' '\n' <<<"${partes_rodadas[$lado]}" | grep '=' | awk -F= '{v[$1] = v[$1] " " $2} END {for (n in v) print n, v[n]}' |
        sort | while read -r nome valores; do
            printf ' %s %.1f' "$nome" "$(awk -v k="$(mediana <<<"$valores")" 'BEGIN {print k / 1024}')"
        done
    echo
done
[[ -n ${janela[quorvel]:-} ]] && echo "janelas: quorvel ${janela[quorvel]}, MiniBrowser ${janela[minibrowser]:-?}"
echo "tempo: do lançamento (env + setsid + dbus-run-session) até $minimo_pixels pixels #$cor na tela do Xvfb (lida a cada 5 ms)"
echo "memória: processo do app + todos os descendentes (WebKitWebProcess, WebKitNetworkProcess, bwrap, xdg-dbus-proxy);"
echo "  o quorvel inclui o servidor HTTP embarcado; o nginx que serve o MiniBrowser não entra na conta"
echo "medianas de $rodadas rodada(s); razão = quorvel/MiniBrowser"
exit 0
