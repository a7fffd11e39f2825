#!/usr/bin/env bash
# Compara quorvel-servir com o nginx servindo os mesmos arquivos, medidos com wrk. O nginx roda
# duas vezes, com 1 worker e com "auto"; vale o mais rápido dos dois em cada medida.
# Uso: bench/servidor.sh [--rapido]
# Ambiente: QUORVEL_SERVIR (binário), BENCH_ROUNDS (rodadas, 3), BENCH_SECONDS (segundos por medida, 5).
# Sai com 0 mesmo abaixo das metas (é um relatório); só falha se um servidor não subir.
set -euo pipefail

dir_bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
raiz=$(dirname "$dir_bench")
rodadas=${BENCH_ROUNDS:-3}
segundos=${BENCH_SECONDS:-5}
case "${1:-}" in
    "") ;;
    --rapido) rodadas=1; segundos=2 ;;
    *) echo "uso: $0 [--rapido]" >&2; exit 2 ;;
esac
servir=${QUORVEL_SERVIR:-$raiz/build/release/quorvel-servir}
porta_quorvel=47563
porta_nginx1=47564
porta_nginxn=47565
prazo_inicio=${BENCH_PRAZO_INICIO:-15}
js=assets/app-3f9a.js
grande=assets/grande.bin

source "$dir_bench/comum.sh"

for programa in wrk nginx curl; do
    command -v "$programa" >/dev/null || falhar "$programa não encontrado (apt-get install wrk nginx-light curl)"
done
[[ -x $servir ]] || falhar "binário não encontrado ou não executável: $servir (defina QUORVEL_SERVIR)"

temp=$(mktemp -d)
pids=()
encerrar() {
    local pid i
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    # Espera curta para o nginx derrubar os workers antes de apagar o diretório.
    for pid in "${pids[@]}"; do
        for i in {1..50}; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$temp"
}
trap encerrar EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- Exportação de teste: conteúdo determinístico para rodadas comparáveis ---
exportacao=$temp/exportacao
mkdir -p "$exportacao/assets"
printf '<!doctype html>\n<html><head><meta charset="utf-8"><title>Quorvel</title>\n<script src="/%s"></script></head>\n<body><div id="app"></div></body></html>\n' "$js" >"$exportacao/index.html"
texto_js=""
for ((i = 0; ${#texto_js} < 20480; i++)); do
    texto_js+="export function tarefa_$i(valor) { return (valor * $i + 7) % 1009; }"$'\n'
done
printf '%s' "${texto_js:0:20480}" >"$exportacao/$js"
# AES-CTR sobre zeros dá bytes incompressíveis e sempre iguais.
head -c 16777216 /dev/zero |
    openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 2>/dev/null >"$exportacao/$grande" ||
    head -c 16777216 /dev/urandom >"$exportacao/$grande"

esperar_pronto() { # nome pid porta log
    local limite=$((SECONDS + prazo_inicio))
    until curl -fsS -o /dev/null --max-time 1 "http://127.0.0.1:$3/index.html" 2>/dev/null; do
        if ! kill -0 "$2" 2>/dev/null; then
            cat "$4" >&2 || true
            falhar "$1 terminou antes de responder"
        fi
        ((SECONDS < limite)) || { cat "$4" >&2 || true; falhar "$1 não respondeu em ${prazo_inicio}s"; }
        sleep 0.05
    done
}

# Um servidor que responde errado pareceria rápido: confere os bytes antes de medir.
conferir_conteudo() { # nome porta
    local arquivo
    for arquivo in index.html "$js" "$grande"; do
        curl -fsS --max-time 20 -o "$temp/baixado" "http://127.0.0.1:$2/$arquivo" ||
            falhar "$1 não serviu /$arquivo"
        cmp -s "$temp/baixado" "$exportacao/$arquivo" || falhar "$1 serviu /$arquivo com conteúdo diferente"
    done
    rm -f "$temp/baixado"
}

# --- Sobe os servidores ---
porta_ocupada "$porta_quorvel" && falhar "porta $porta_quorvel já está em uso"
porta_ocupada "$porta_nginx1" && falhar "porta $porta_nginx1 já está em uso"
porta_ocupada "$porta_nginxn" && falhar "porta $porta_nginxn já está em uso"

"$servir" "$exportacao" </dev/null >"$temp/quorvel.log" 2>&1 &
pid_quorvel=$!
pids+=("$pid_quorvel")

subir_nginx "$temp/nginx1" "$porta_nginx1" "$exportacao" 1 "$tipos_do_bench"
pid_nginx1=$pid_subido
subir_nginx "$temp/nginxn" "$porta_nginxn" "$exportacao" auto "$tipos_do_bench"
pid_nginxn=$pid_subido
pids+=("$pid_nginx1" "$pid_nginxn")

esperar_pronto quorvel "$pid_quorvel" "$porta_quorvel" "$temp/quorvel.log"
esperar_pronto nginx1 "$pid_nginx1" "$porta_nginx1" "$temp/nginx1/erro.log"
esperar_pronto nginxn "$pid_nginxn" "$porta_nginxn" "$temp/nginxn/erro.log"
conferir_conteudo quorvel "$porta_quorvel"
conferir_conteudo nginx1 "$porta_nginx1"
conferir_conteudo nginxn "$porta_nginxn"

# --- Medidas ---
declare -A porta=([quorvel]=$porta_quorvel [nginx1]=$porta_nginx1 [nginxn]=$porta_nginxn)
declare -A pid=([quorvel]=$pid_quorvel [nginx1]=$pid_nginx1 [nginxn]=$pid_nginxn)
servidores=(quorvel nginx1 nginxn)
declare -A valores=() # "servidor:métrica" -> valores das rodadas separados por espaço

medir() { # servidor teste caminho threads conexoes duracao
    local servidor=$1 teste=$2 saida linha par
    local -A r=()
    saida=$(wrk -t"$4" -c"$5" -d"$6" --timeout 5s --latency -s "$dir_bench/resumo_wrk.lua" \
        "http://127.0.0.1:${porta[$servidor]}$3" 2>&1) || true
    kill -0 "${pid[$servidor]}" 2>/dev/null || falhar "$servidor caiu durante a medida $teste"
    linha=$(grep '^resumo_wrk ' <<<"$saida" || true)
    [[ -n $linha ]] || { echo "$saida" >&2; falhar "wrk não produziu resumo ($servidor, $teste)"; }
    for par in ${linha#resumo_wrk }; do r[${par%%=*}]=${par#*=}; done
    ((r[requisicoes] > 0)) || falhar "nenhuma requisição completa ($servidor, $teste)"
    if ((r[erros_socket] + r[erros_status] > 0)); then
        echo "  aviso: $servidor/$teste teve ${r[erros_socket]} erros de socket e ${r[erros_status]} de status" >&2
    fi
    [[ $teste == aquecimento ]] && return 0
    # bytes por microssegundo é exatamente MB/s (10^6 bytes).
    valores[$servidor:$teste.rps]+="$(awk -v n="${r[requisicoes]}" -v d="${r[duracao_us]}" 'BEGIN{printf "%.1f", n / d * 1e6}') "
    valores[$servidor:$teste.mbs]+="$(awk -v b="${r[bytes]}" -v d="${r[duracao_us]}" 'BEGIN{printf "%.1f", b / d}') "
    valores[$servidor:$teste.p50]+="$(awk -v v="${r[p50_us]}" 'BEGIN{printf "%.3f", v / 1000}') "
    valores[$servidor:$teste.p99]+="$(awk -v v="${r[p99_us]}" 'BEGIN{printf "%.3f", v / 1000}') "
    valores[$servidor:$teste.p999]+="$(awk -v v="${r[p999_us]}" 'BEGIN{printf "%.3f", v / 1000}') "
    valores[$servidor:$teste.max]+="$(awk -v v="${r[max_us]}" 'BEGIN{printf "%.3f", v / 1000}') "
}

echo "quorvel-servir: $servir"
echo "rodadas: $rodadas, ${segundos}s por medida, $(nproc) núcleos (wrk e servidor disputam os mesmos)"
for servidor in "${servidores[@]}"; do medir "$servidor" aquecimento "/$js" 2 16 1s; done

for ((rodada = 1; rodada <= rodadas; rodada++)); do
    # Alterna quem vai primeiro para não favorecer um lado com cache ou frequência da CPU.
    ordem=(quorvel nginx1 nginxn)
    ((rodada % 2 == 0)) && ordem=(nginxn nginx1 quorvel)
    echo "rodada $rodada/$rodadas (${ordem[*]})..."
    for servidor in "${ordem[@]}"; do medir "$servidor" c16t1 "/$js" 1 16 "${segundos}s"; done
    for servidor in "${ordem[@]}"; do medir "$servidor" c16 "/$js" 2 16 "${segundos}s"; done
    for servidor in "${ordem[@]}"; do medir "$servidor" c64 "/$js" 2 64 "${segundos}s"; done
    for servidor in "${ordem[@]}"; do medir "$servidor" c1 "/$js" 1 1 "${segundos}s"; done
    for servidor in "${ordem[@]}"; do medir "$servidor" grande1 "/$grande" 1 1 "${segundos}s"; done
    for servidor in "${ordem[@]}"; do medir "$servidor" grande4 "/$grande" 2 4 "${segundos}s"; done
done

# --- Relatório ---
maximo() { tr ' ' '\n' | grep . | sort -g | tail -n 1; }
coluna() { printf '%s%*s' "$1" $(($2 - ${#1})) ''; } # alinha por caracteres, não bytes
linha_tabela() { coluna "$1" 40; coluna "$2" 12; coluna "$3" 12; coluna "$4" 8; coluna "$5" 10; echo "$6"; }

abaixo=0
linha_metrica() { # rótulo chave agregador casas meta [menor]
    local rotulo=$1 chave=$2 agregar=$3 casas=$4 meta=$5 q n1 nn n razao estado
    q=$($agregar <<<"${valores[quorvel:$chave]}")
    n1=$($agregar <<<"${valores[nginx1:$chave]}")
    nn=$($agregar <<<"${valores[nginxn:$chave]}")
    # O melhor nginx: mais vazão, ou menos latência.
    if [[ ${6:-} == menor ]]; then
        n=$(awk -v a="$n1" -v b="$nn" 'BEGIN{print (a + 0 < b + 0) ? a : b}')
    else
        n=$(awk -v a="$n1" -v b="$nn" 'BEGIN{print (a + 0 > b + 0) ? a : b}')
    fi
    razao=$(awk -v q="$q" -v n="$n" 'BEGIN{if (n > 0) printf "%.2f", q / n; else print "-"}')
    case "$meta" in
        razao\<=*) awk -v r="$razao" -v m="${meta#razao<=}" 'BEGIN{exit !(r != "-" && r + 0 <= m)}' &&
            estado=ok || estado="abaixo da meta"
            meta="≤ ${meta#razao<=}" ;;
        razao\>=*) awk -v r="$razao" -v m="${meta#razao>=}" 'BEGIN{exit !(r != "-" && r + 0 >= m)}' &&
            estado=ok || estado="abaixo da meta"
            meta="≥ ${meta#razao>=}" ;;
        ms\<*) awk -v q="$q" -v m="${meta#ms<}" 'BEGIN{exit !(q + 0 < m)}' && estado=ok || estado="abaixo da meta"
            meta="< ${meta#ms<} ms" ;;
        falha_ms\<*) awk -v q="$q" -v m="${meta#falha_ms<}" 'BEGIN{exit !(q + 0 < m)}' && estado=ok || estado=FALHA
            # Se o nginx também estoura, o pico vem da máquina (pausas da VM, outro processo), não do servidor.
            awk -v n="$n" -v m="${meta#falha_ms<}" 'BEGIN{exit !(n + 0 >= m)}' && [[ $estado == FALHA ]] &&
                estado="FALHA (nginx também: ruído da máquina?)"
            meta="< ${meta#falha_ms<} ms" ;;
        *) estado=""; meta="-" ;;
    esac
    [[ $estado == ok || -z $estado ]] || abaixo=$((abaixo + 1))
    linha_tabela "$rotulo" "$(printf "%.${casas}f" "$q")" "$(printf "%.${casas}f" "$n")" "$razao" "$meta" "$estado"
}

echo
linha_tabela "métrica" quorvel nginx razão meta estado
linha_tabela "---------------------------------------" "-----------" "-----------" "-------" "---------" "------"
linha_metrica "req/s js 20 KB, 16 con., wrk -t1" c16t1.rps mediana 0 'razao>=1.0'
linha_metrica "req/s js 20 KB, 16 con., wrk -t2" c16.rps mediana 0 'razao>=1.0'
linha_metrica "req/s js 20 KB, 64 conexões" c64.rps mediana 0 'razao>=1.0'
# A cauda com carga: a meta é o p99; p50 e p99.9 mostram onde a distribuição se afasta.
for medida in "c16t1:16 con., wrk -t1" "c16:16 con., wrk -t2" "c64:64 con., wrk -t2"; do
    linha_metrica "latência p50 ${medida#*:} (ms)" "${medida%%:*}.p50" mediana 3 - menor
    linha_metrica "latência p99 ${medida#*:} (ms)" "${medida%%:*}.p99" mediana 3 'razao<=2.0' menor
    linha_metrica "latência p99.9 ${medida#*:} (ms)" "${medida%%:*}.p999" mediana 3 - menor
done
linha_metrica "latência p50 1 conexão (ms)" c1.p50 mediana 3 'razao<=1.0' menor
linha_metrica "latência p99 1 conexão (ms)" c1.p99 mediana 3 - menor
linha_metrica "latência máx 1 conexão (ms)" c1.max maximo 3 - menor
linha_metrica "MB/s 16 MiB, 1 conexão" grande1.mbs mediana 1 'razao>=0.95'
linha_metrica "MB/s 16 MiB, 4 conexões" grande4.mbs mediana 1 'razao>=0.95'
echo
if ((rodadas > 1)); then
    # Valores crus por rodada, para julgar o ruído antes de confiar numa razão.
    for chave in c16t1.rps c16.rps c64.rps c16t1.p99 c16.p99 c64.p99 c1.p50 grande1.mbs grande4.mbs; do
        echo "  $chave: quorvel ${valores[quorvel:$chave]}| nginx 1 worker ${valores[nginx1:$chave]}| nginx auto ${valores[nginxn:$chave]}"
    done
fi
echo "medianas de $rodadas rodada(s); a latência máxima é a pior entre as rodadas; razão = quorvel/(melhor nginx)"
((abaixo == 0)) && echo "todas as metas atingidas" || echo "$abaixo linha(s) fora da meta"
exit 0
