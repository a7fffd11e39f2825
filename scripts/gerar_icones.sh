#!/usr/bin/env bash
# Gera os ícones da Quorvel a partir de icons/quorvel.svg:
#   icons/32x32.png, icons/128x128.png, icons/128x128@2x.png (256×256),
#   icons/icon.icns e icons/icon.ico (16/32/48/256).
# Requer o ImageMagick (imagemagick + libmagickcore-6.q16-6-extra, que traz o leitor de SVG)
# e o png2icns (icnsutils). Com o rsvg-convert (librsvg2-bin) o traço sai mais nítido;
# sem ele, usa o renderizador interno do ImageMagick (MSVG).
# Os PNGs saem sempre RGBA de 8 bits (PNG32) e sem carimbo de data, para o resultado ser estável.
set -euo pipefail

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pasta="$raiz/icons"
svg="$pasta/quorvel.svg"

erro() {
    echo "gerar_icones: $*" >&2
    exit 1
}

[[ -f $svg ]] || erro "não achei $svg"

# ImageMagick 7 (magick) ou 6 (convert/identify).
if command -v magick >/dev/null 2>&1; then
    im=(magick)
    identificar=(magick identify)
elif command -v convert >/dev/null 2>&1 && command -v identify >/dev/null 2>&1; then
    im=(convert)
    identificar=(identify)
else
    erro "ImageMagick não encontrado (apt-get install imagemagick libmagickcore-6.q16-6-extra)"
fi
command -v png2icns >/dev/null 2>&1 || erro "png2icns não encontrado (apt-get install icnsutils)"

if command -v rsvg-convert >/dev/null 2>&1; then
    renderizador=rsvg
else
    renderizador=msvg
    "${im[@]}" -list format | grep -qw MSVG \
        || erro "este ImageMagick não lê SVG (apt-get install libmagickcore-6.q16-6-extra)"
fi
echo "gerar_icones: renderizando com $renderizador" >&2

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Saída PNG RGBA 8 bits, fundo transparente, sem metadados variáveis.
png32=(-background none -alpha set -depth 8 -strip -define "png:exclude-chunks=date,time")

# rasterizar TAMANHO DESTINO
rasterizar() {
    local n=$1 destino=$2
    if [[ $renderizador == rsvg ]]; then
        rsvg-convert --width "$n" --height "$n" "$svg" >"$tmp/bruto.png"
        "${im[@]}" "$tmp/bruto.png" "${png32[@]}" "PNG32:$destino"
    else
        # O SVG tem 256 px a 96 dpi: 384 dpi dá 1024 px, depois reduz.
        "${im[@]}" -background none -density 384 "MSVG:$svg" \
            -filter Lanczos -resize "${n}x${n}!" "${png32[@]}" "PNG32:$destino"
    fi
}

# confere LARGURA ALTURA ARQUIVO: PNG RGBA (tipo de cor 6), 8 bits, sRGB
conferir_png() {
    local n=$1 arquivo=$2 info
    info="$("${identificar[@]}" -verbose "$arquivo")"
    grep -q "Geometry: ${n}x${n}+0+0" <<<"$info" || erro "$arquivo: não tem ${n}x${n}"
    grep -q "Colorspace: sRGB" <<<"$info" || erro "$arquivo: não é sRGB"
    # "Type" é a classificação do conteúdo: com poucas cores o identify diz PaletteAlpha
    # mesmo num PNG RGBA; o que vale para o arquivo é o IHDR abaixo.
    grep -qE "Type: (TrueColor|Palette)(Alpha|Matte)" <<<"$info" || erro "$arquivo: sem canal alfa"
    grep -qE "Depth: 8-bit" <<<"$info" || erro "$arquivo: não tem 8 bits por canal"
    grep -q "png:IHDR.color_type: 6 (RGBA)" <<<"$info" || erro "$arquivo: tipo de cor do PNG não é RGBA"
    grep -q "png:IHDR.bit_depth: 8" <<<"$info" || erro "$arquivo: profundidade do PNG não é 8"
    local bytes
    bytes="$("${im[@]}" "$arquivo" -depth 8 RGBA:- | wc -c)"
    [[ $bytes -eq $((n * n * 4)) ]] || erro "$arquivo: RGBA cru tem $bytes bytes, esperava $((n * n * 4))"
}

for n in 16 32 48 128 256 512; do
    rasterizar "$n" "$tmp/$n.png"
done

cp "$tmp/32.png" "$pasta/32x32.png"
cp "$tmp/128.png" "$pasta/128x128.png"
cp "$tmp/256.png" "$pasta/128x128@2x.png"

conferir_png 32 "$pasta/32x32.png"
conferir_png 128 "$pasta/128x128.png"
conferir_png 256 "$pasta/128x128@2x.png"

# ICO com 16, 32, 48 e 256.
rm -f "$pasta/icon.ico"
"${im[@]}" "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/256.png" "ICO:$pasta/icon.ico"
tamanhos_ico="$("${identificar[@]}" -format '%wx%h ' "$pasta/icon.ico")"
[[ $tamanhos_ico == "16x16 32x32 48x48 256x256 " ]] || erro "icon.ico com tamanhos inesperados: $tamanhos_ico"

# ICNS: o png2icns escolhe o tipo de cada entrada pelo tamanho do PNG.
rm -f "$pasta/icon.icns"
png2icns "$pasta/icon.icns" "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" \
    "$tmp/128.png" "$tmp/256.png" "$tmp/512.png" >"$tmp/png2icns.log" 2>&1 \
    || { cat "$tmp/png2icns.log" >&2; erro "png2icns falhou"; }
[[ -s "$pasta/icon.icns" ]] || erro "icon.icns vazio"

echo "gerar_icones: pronto em $pasta" >&2
