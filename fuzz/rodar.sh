#!/usr/bin/env bash
# Roda cada alvo de fuzz por FUZZ_SEGUNDOS (padrão 60) e resume as execuções de cada um.
# Corpus novo em fuzz/corpus-<alvo>/, semeado por fuzz/sementes/<alvo>/; entradas que derrubam
# o alvo e os registros ficam em build/fuzz/. Sai com 1 se algum alvo falhou.
# Uso: fuzz/rodar.sh [alvo...]   (padrão: todos)
set -uo pipefail
cd "$(dirname "$0")/.."

segundos=${FUZZ_SEGUNDOS:-60}
build=build/fuzz
alvos=("$@")
[[ ${#alvos[@]} -gt 0 ]] || alvos=(caminho desafio login retorno http)

# O HTTP aceita cabeças até 16 KiB e guarda no máximo 32 KiB por conexão (linha de chunk e
# trailers incluídos): 40 KiB passam dos dois limites. Os corpos e consultas têm teto de 4096
# bytes: 8 KiB cobrem os dois lados do limite.
declare -A maximo=([caminho]=4096 [desafio]=4096 [login]=8192 [retorno]=8192 [http]=40960)

mkdir -p "$build/artefatos"
resumo=()
falhou=0
for alvo in "${alvos[@]}"; do
    executavel=$build/fuzz_$alvo
    [[ -x $executavel ]] || { echo "falta $executavel: rode make fuzz" >&2; exit 2; }
    corpus=fuzz/corpus-$alvo
    registro=$build/registro-$alvo.txt
    mkdir -p "$corpus"
    opcoes=(-max_total_time="$segundos" -print_final_stats=1 -max_len="${maximo[$alvo]:-4096}"
            -artifact_prefix="$build/artefatos/$alvo-")
    if [[ $alvo == http ]]; then
        # O servidor fecha a conexão em até 2 s depois do fim do pedido; 30 s já é travamento.
        opcoes+=(-dict=fuzz/http.dict -timeout=30)
        # A porta é fixa: espera um pouco quem a estiver usando (testes, outro servidor).
        for _ in $(seq 120); do
            (exec 3<>/dev/tcp/127.0.0.1/47563) 2>/dev/null || break
            [[ ${avisado:-} ]] || { echo "porta 47563 ocupada; esperando até 2 min" >&2; avisado=1; }
            sleep 1
        done
    fi
    echo "== fuzz_$alvo por ${segundos}s (registro em $registro)"
    "$executavel" "${opcoes[@]}" "$corpus" "fuzz/sementes/$alvo" >"$registro" 2>&1
    codigo=$?
    execucoes=$(sed -n 's/^stat::number_of_executed_units: *//p' "$registro" | tail -1)
    por_segundo=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$registro" | tail -1)
    novas=$(sed -n 's/^stat::new_units_added: *//p' "$registro" | tail -1)
    if [[ $codigo -eq 0 ]]; then
        resultado=ok
    else
        resultado="FALHOU (código $codigo)"
        falhou=1
        grep -E 'ERROR|SUMMARY|Test unit written|runtime error|deadly signal' "$registro" | head -5
    fi
    [[ $alvo == http ]] && grep '^fuzz_http:' "$registro" | tail -6
    resumo+=("$(printf '%-8s %12s %10s %8s  %s' "$alvo" "${execucoes:-?}" "${por_segundo:-?}" \
        "${novas:-?}" "$resultado")")
done

printf '\n%-8s %12s %10s %8s  %s\n' alvo execuções exec/s novas resultado
printf '%s\n' "${resumo[@]}"
exit $falhou
