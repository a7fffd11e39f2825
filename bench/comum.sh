# Funções dos dois benchmarks (servidor.sh e inicio.sh): lido com `source`, não roda sozinho.
# Quem lê define dir_bench.

falhar() { echo "erro: $*" >&2; exit 1; }

porta_ocupada() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

mediana() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Tipos de mídia para o nginx: só os dos arquivos do bench do servidor, ou todos os do sistema
# (uma SPA de verdade tem CSS, JSON, SVG, fontes...), com os principais se ele não os tiver.
tipos_do_bench="types { text/html html; application/javascript js; application/octet-stream bin; }"
tipos_do_sistema="include /etc/nginx/mime.types;"
[[ -f /etc/nginx/mime.types ]] ||
    tipos_do_sistema="types { text/html html; text/css css; application/javascript js; application/json json; image/svg+xml svg; image/png png; }"

# Sobe um nginx do modelo em $dir/nginx.conf, tudo o que ele escreve dentro de $dir.
subir_nginx() { # dir porta raiz trabalhadores tipos -> pid em $pid_subido
    local dir=$1 usuario=""
    # Como root, os workers viram "nobody" e o grupo padrão nem existe no Debian; roda com o
    # usuário de quem chamou.
    ((EUID == 0)) && usuario="user $(id -un) $(id -gn);"
    mkdir -p "$dir"
    sed -e "s|@USUARIO@|$usuario|" -e "s|@TEMP@|$dir|g" -e "s|@RAIZ@|$3|g" -e "s|@PORTA@|$2|g" \
        -e "s|@TRABALHADORES@|$4|g" -e "s|@TIPOS@|$5|" "$dir_bench/nginx.conf.modelo" >"$dir/nginx.conf"
    nginx -p "$dir/" -c "$dir/nginx.conf" -e "$dir/erro.log" </dev/null >"$dir/saida.log" 2>&1 &
    pid_subido=$!
}
