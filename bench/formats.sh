#!/usr/bin/env bash
# Converted pictures against their floor and the tools a user might pick instead, doing the same
# conversion on the same pictures: a folder of PNG screenshots and a set of HEIC photos, each
# decoded and written as NAME.jpg at quality 80, 4:2:0, keeping its size, one picture at a time.
# The floor is the decoding library's own decode into the engine's encoder (bench_formatfloor).
# Not part of the test suite.
#
#   bench/formats.sh [PNGS [HEICS]]     default 12 screenshots of 1920x1080, 6 photos of 12 MP
#
# Installs ImageMagick, the libvips tools, libheif's examples (heif-enc) and bc if missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
corvane_install_missing imagemagick libvips-tools libheif-examples bc
corvane_build >/dev/null

pngs=${1:-12}
heics=${2:-6}
work=$(mktemp -d /dev/shm/corvane-formats-XXXXXX)
trap 'rm -rf "$work"' EXIT
compress=$PWD/build/bin/corvane-compress
floor=$PWD/build/bin/bench_formatfloor

echo "Making $pngs screenshots and $heics HEIC photos in $work ..."
mkdir -p "$work/png" "$work/heic"
for ((i = 0; i < pngs; i++)); do
    # Flat window chrome, lines and boxes, and a photo-like area: what screenshots hold.
    convert -size 1920x1080 xc:'#f3f3f3' \
        -fill '#2b579a' -draw 'rectangle 0,0 1919,48' \
        -fill white -draw "rectangle 40,90 $((900 + i * 20)),1040" \
        -stroke '#cccccc' -draw "line 60,$((140 + i)) 880,$((140 + i))" -stroke none \
        \( -size 900x620 -seed "$i" plasma:fractal \) -geometry +960+180 -composite \
        -define png:color-type=2 "$work/png/shot$i.png"
done
for ((i = 0; i < heics; i++)); do
    convert -size 4032x3024 -seed "$i" plasma:fractal -attenuate 0.3 +noise Gaussian \
        -quality 95 "$work/photo$i.jpg"
    heif-enc -q 60 -o "$work/heic/photo$i.heic" "$work/photo$i.jpg" >/dev/null
    rm "$work/photo$i.jpg"
done

fresh() { rm -rf "$work/run" && cp -r "$work/$1" "$work/run"; }
seconds() { local start=$EPOCHREALTIME; "$@" >/dev/null 2>&1; echo "$EPOCHREALTIME - $start" | bc; }
best() { # best of three runs on fresh copies of the set $1
    local set=$1 best="" t
    shift
    for _ in 1 2 3; do
        fresh "$set"
        t=$(seconds "$@")
        if [ -z "$best" ] || (($(echo "$t < $best" | bc))); then best=$t; fi
    done
    echo "$best"
}
ours() { "$compress" -j 1 --quality 80 --formats all "$work/run"; }
floor_run() { "$floor" "$work"/run/*.*; }
magick() { mogrify -format jpg -quality 80 -sampling-factor 2x2 "$work"/run/*.*; }
vips_each() { for f in "$work"/run/*.*; do vips copy "$f" "${f%.*}.jpg[Q=80]"; done; }

check() { # the program's own run made one whole JPEG a picture
    fresh "$1"
    ours >/dev/null 2>&1
    local made
    made=$(find "$work/run" -name '*.jpg' | wc -l)
    [ "$made" -eq "$2" ] || { echo "corvane-compress made $made of $2 pictures" >&2; exit 1; }
}

report() { printf '%-26s %8.1f ms %7.2f x\n' "$1" "$(echo "$2 * 1000 / $4" | bc -l)" "$(echo "$2 / $3" | bc -l)"; }

for set in png heic; do
    count=$([ "$set" = png ] && echo "$pngs" || echo "$heics")
    check "$set" "$count"
    base=$(best "$set" floor_run)
    echo
    echo "$set: $count pictures, $(du -sh "$work/$set" | cut -f1); per picture, against the floor"
    report "floor (library + encoder)" "$base" "$base" "$count"
    report "corvane-compress -j 1" "$(best "$set" ours)" "$base" "$count"
    report "ImageMagick mogrify" "$(best "$set" magick)" "$base" "$count"
    report "vips copy" "$(best "$set" vips_each)" "$base" "$count"
done
