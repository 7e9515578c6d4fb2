#!/usr/bin/env bash
# The whole batch against the tools a user might pick instead, doing the same work on the same
# pictures: re-encode every JPEG of a folder in place at quality 80, 4:2:0, keeping its size,
# then again stretched to 640x480 by point sampling. Not part of the test suite.
#
#   bench/peers.sh [COUNT]     COUNT photo-like pictures of 2, 12 and 24 MP (default 12)
#
# Installs ImageMagick, GraphicsMagick, the libvips tools and bc if missing (root or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
corvane_install_missing imagemagick graphicsmagick libvips-tools bc
corvane_build >/dev/null

count=${1:-12}
work=$(mktemp -d /dev/shm/corvane-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
compress=$PWD/build/bin/corvane-compress

echo "Making $count pictures in $work ..."
mkdir "$work/source"
sizes=(1728x1152 4240x2832 6000x4000)
for ((i = 0; i < count; i++)); do
    size=${sizes[i % 3]}
    # Smooth fractal clouds with noise: entropy close to a photo's.
    convert -size "$size" plasma:fractal -attenuate 0.3 +noise Gaussian \
        -quality 92 -sampling-factor 2x2 "$work/source/p$i.jpg"
done
du -sh "$work/source" | cut -f1 | sed 's/^/total size: /'

fresh() { rm -rf "$work/run" && cp -r "$work/source" "$work/run"; }
seconds() { local start=$EPOCHREALTIME; "$@" >/dev/null 2>&1; echo "$EPOCHREALTIME - $start" | bc; }
best() { # best of three runs on fresh copies
    local best="" t
    for _ in 1 2 3; do
        fresh
        t=$(seconds "$@")
        if [ -z "$best" ] || (($(echo "$t < $best" | bc))); then best=$t; fi
    done
    echo "$best"
}
vips_each() { for f in "$work"/run/*.jpg; do vips "$@" "$f" "$f.v.jpg[Q=80]" && mv "$f.v.jpg" "$f"; done; }
vips_copy() { vips_each copy; }
vips_sample() { for f in "$work"/run/*.jpg; do
    w=$(vipsheader -f width "$f"); h=$(vipsheader -f height "$f")
    vips resize "$f" "$f.v.jpg[Q=80]" "$(echo "640 / $w" | bc -l)" --vscale "$(echo "480 / $h" | bc -l)" --kernel nearest && mv "$f.v.jpg" "$f"
done; }

report() { printf '%-34s %8.2f s %7.2f x\n' "$1" "$2" "$(echo "$2 / $3" | bc -l)"; }

for mode in keep stretch; do
    echo
    if [ "$mode" = keep ]; then
        ours=$(best "$compress" --no-backup --quality 80 --keep-size "$work/run")
        im=$(best mogrify -quality 80 -sampling-factor 2x2 "$work"/run/*.jpg)
        gm=$(best gm mogrify -quality 80 -sampling-factor 2x2 "$work"/run/*.jpg)
        vp=$(best vips_copy)
    else
        ours=$(best "$compress" --no-backup --quality 80 --stretch --width 640 --height 480 "$work/run")
        im=$(best mogrify -quality 80 -sampling-factor 2x2 -sample '640x480!' "$work"/run/*.jpg)
        gm=$(best gm mogrify -quality 80 -sampling-factor 2x2 -sample '640x480!' "$work"/run/*.jpg)
        vp=$(best vips_sample)
    fi
    echo "$mode size, $count pictures (best of 3; ratio to corvane-compress)"
    report "corvane-compress" "$ours" "$ours"
    report "ImageMagick mogrify" "$im" "$ours"
    report "GraphicsMagick gm mogrify" "$gm" "$ours"
    report "libvips (vips, one call a file)" "$vp" "$ours"
done
