#!/usr/bin/env bash
# The sizes that keep proportions, the size limit and the smaller codings, beside the tools a
# user would pick instead, in one run. Not part of the test suite; prints figures, never fails
# on them.
#
#   bench/sizes.sh [resize] [limit] [coding] [gain]     (default: all four)
#
# on PHOTOS (default 41) distinct wallpaper photos of 2-24 MP:
#
# resize   --long-edge 1280 on one core against vipsthumbnail (shrink-on-load, Lanczos-3) and
#          ImageMagick, best of REPEAT (default 2); SSIM of each against ImageMagick's Lanczos
#          resize of the full float decode, both encoded at quality 95 for it
# limit    --max-size 200K against one plain run, ImageMagick's jpeg:extent and jpegoptim
#          --size, at full size and fitted into 1920x1920: time and how many fit; then
#          bench_sizelimit: encodes made and the chosen quality against the best that fits
# coding   --optimize and --progressive against the default output: bytes saved, pixels
#          compared; jpegtran -optimize on the default output beside them
# gain     four runs of --only-smaller over one folder against four of --min-gain 2: how many
#          pictures each later run rewrites
#
# Installs the wallpaper packages, libvips-tools, imagemagick, jpegoptim and the JPEG tools if
# missing. Everything runs on copies in /dev/shm.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh >/dev/null
corvane_install_missing plasma-workspace-wallpapers mate-backgrounds lomiri-wallpapers-20.04 \
    lomiri-wallpapers-16.04 ukui-wallpapers libjpeg-turbo-progs libvips-tools imagemagick \
    jpegoptim time bc file
corvane_build >/dev/null

photos=${PHOTOS:-41}
repeat=${REPEAT:-2}
core=$(($(nproc) - 1))
compress=$PWD/build/bin/corvane-compress
sizelimit=$PWD/build/bin/bench_sizelimit
ssim=$PWD/build/bin/bench_ssim
work=$(mktemp -d /dev/shm/corvane-sizes-XXXXXX)
trap 'rm -rf "$work"' EXIT
one=(taskset -c "$core")
sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(resize limit coding gain)
wanted() { [[ " ${sections[*]} " == *" $1 "* ]]; }

# --- the corpus: distinct wallpapers (by content) ------------------------------------------------
mkdir "$work/photos"
wallpapers() {
    dpkg -L plasma-workspace-wallpapers mate-backgrounds lomiri-wallpapers-20.04 \
        lomiri-wallpapers-16.04 ukui-wallpapers | while read -r f; do
        if [ -f "$f" ]; then file -L "$f"; fi
    done | sed -nE 's/^(.*): JPEG image data.*, ([0-9]+)x([0-9]+),.*/\2 \3 \1/p' |
        awk '{ mp = $1 * $2 / 1e6 } mp >= 2 && mp <= 24 { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}
while read -r f; do md5sum "$f"; done < <(wallpapers) | sort -u -k1,1 | cut -d' ' -f3- >"$work/list"
head -n "$photos" "$work/list" |
    { i=0; while read -r f; do cp "$f" "$work/photos/p$(printf %03d $i).jpg"; i=$((i + 1)); done; }
count=$(ls "$work/photos" | wc -l)
echo "corpus: $count photos, $(du -sh "$work/photos" | cut -f1), one core ($core) for every timing"

fresh() { rm -rf "$work/run" "$work/out" && cp -r "$work/photos" "$work/run" && mkdir "$work/out"; }
seconds() { local start=$EPOCHREALTIME; "$@" >/dev/null 2>&1 || true; echo "$EPOCHREALTIME - $start" | bc; }
best() {
    local best="" t
    for ((r = 0; r < repeat; r++)); do
        fresh
        t=$(seconds "$@")
        if [ -z "$best" ] || (($(echo "$t < $best" | bc))); then best=$t; fi
    done
    echo "$best"
}
ratio() { echo "scale=2; $1 / $2" | bc; }
fitting() { find "$1" -name '*.jpg' -size -204801c | wc -l; }
ppm() { djpeg -ppm "$1" >"$2"; }

ours_resize() { "${one[@]}" "$compress" -j 1 -q --no-backup --long-edge 1280 --quality "$1" "$work/run"; }
vips_resize() {
    VIPS_CONCURRENCY=1 "${one[@]}" vipsthumbnail -s 1280x1280 -o "$work/out/%s.jpg[Q=$1]" "$work"/run/*.jpg
}
im_resize() {
    "${one[@]}" mogrify -limit thread 1 -path "$work/out" -resize 1280x1280 -quality "$1" "$work"/run/*.jpg
}

resize() {
echo
echo "== resize: --long-edge 1280, quality 80, best of $repeat"
ours=$(best ours_resize 80)
vips=$(best vips_resize 80)
im=$(best im_resize 80)
printf '%-28s %7.2f s\n' corvane-compress "$ours" vipsthumbnail "$vips" "ImageMagick mogrify" "$im"
echo "corvane-compress / vipsthumbnail: $(ratio "$ours" "$vips") (target 1.0 at most)"

echo
echo "== resize quality: SSIM against ImageMagick's Lanczos of the full float decode (quality 95)"
fresh
ours_resize 95 >/dev/null 2>&1
vips_resize 95 >/dev/null 2>&1
: >"$work/ssim"
for f in "$work"/photos/*.jpg; do
    name=$(basename "$f")
    djpeg -dct float -ppm "$f" >"$work/full.ppm"
    for kind in ours vips; do
        [ $kind = ours ] && result="$work/run/$name" || result="$work/out/${name%.jpg}.jpg"
        ppm "$result" "$work/result.ppm"
        size=$(identify -format '%wx%h' "$work/result.ppm")
        convert "$work/full.ppm" -filter Lanczos -resize "$size!" -depth 16 "$work/ref.ppm"
        echo "$kind $("$ssim" "$work/ref.ppm" "$work/result.ppm")" >>"$work/ssim"
    done
done
awk '{ s[$1] += $2; n[$1]++; if (!($1 in m) || $2 < m[$1]) m[$1] = $2 }
     END { for (k in s) printf "%-5s mean SSIM %.4f, lowest %.4f\n", k, s[k] / n[k], m[k] }' "$work/ssim" | sort
paste -d' ' <(grep '^ours' "$work/ssim") <(grep '^vips' "$work/ssim") |
    awk '{ d = $2 - $4; if (d < worst) worst = d; s += d } END { printf "ours - vips: mean %+.4f, worst %+.4f (target above -0.005)\n", s / NR, worst }'

}

limit() {
echo
echo "== size limit: --max-size 200K, quality 80, one core"
for fit in "" "--fit 1920x1920"; do
    plain=$(best "${one[@]}" "$compress" -j 1 -q --no-backup $fit "$work/run")
    ours=$(best "${one[@]}" "$compress" -j 1 -q --no-backup $fit --max-size 200K "$work/run")
    ours_fit=$(fitting "$work/run")
    [ -z "$fit" ] && geometry="" || geometry="-resize 1920x1920"
    im=$(best "${one[@]}" mogrify -limit thread 1 $geometry -define jpeg:extent=200KB -quality 80 "$work"/run/*.jpg)
    im_fit=$(fitting "$work/run")
    echo "${fit:-full size}:"
    printf '  %-32s %7.2f s\n' "corvane-compress, no limit" "$plain"
    printf '  %-32s %7.2f s  %2d of %d within 200 KB  %s x the plain run\n' \
        "corvane-compress --max-size" "$ours" "$ours_fit" "$count" "$(ratio "$ours" "$plain")"
    printf '  %-32s %7.2f s  %2d of %d within 200 KB\n' "ImageMagick jpeg:extent" "$im" "$im_fit" "$count"
    if [ -z "$fit" ]; then
        jo=$(best "${one[@]}" jpegoptim -q --size=200k "$work"/run/*.jpg)
        printf '  %-32s %7.2f s  %2d of %d within 200 KB\n' "jpegoptim --size=200k" "$jo" "$(fitting "$work/run")" "$count"
    fi
done
echo "bench_sizelimit at full size:"
"${one[@]}" "$sizelimit" 204800 80 "$work"/photos/*.jpg
fresh
"${one[@]}" "$compress" -j 1 -q --no-backup --fit 1920x1920 -o "$work/out" "$work/run" || true
echo "bench_sizelimit fitted into 1920x1920:"
"${one[@]}" "$sizelimit" 204800 80 "$work"/out/*.jpg | tail -1

}

coding() {
echo
echo "== coding: the default output against --optimize and --progressive, quality 80"
for mode in default optimize progressive; do
    rm -rf "$work/$mode"
    opts=()
    [ $mode = default ] || opts=("--$mode")
    "$compress" -q --no-backup "${opts[@]}" -o "$work/$mode" "$work/photos"
done
mkdir -p "$work/jpegtran"
for f in "$work"/default/*.jpg; do jpegtran -optimize -copy all "$f" >"$work/jpegtran/$(basename "$f")"; done
for mode in optimize progressive jpegtran; do
    for f in "$work"/default/*.jpg; do
        name=$(basename "$f")
        stat -c %s "$f" "$work/$mode/$name" | paste -sd' '
    done | awk '{ print 100 * ($1 - $2) / $1, $1, $2 }' | sort -n |
        awk -v mode="$mode" '{ a += $2; b += $3; r[NR] = $1 }
        END { printf "%-12s saves %.1f %% of the bytes, median %.1f %% a picture", mode, 100 * (a - b) / a, (r[int((NR + 1) / 2)] + r[int(NR / 2) + 1]) / 2 }'
    for f in "$work"/default/*.jpg; do
        cmp -s <(djpeg -ppm "$f") <(djpeg -ppm "$work/$mode/$(basename "$f")") && echo same
    done | wc -l | xargs printf ', %s of '"$count"' decode to the same pixels\n'
done

}

gain() {
echo
echo "== gain: pictures rewritten by runs 2-4 over the folder run 1 compressed (quality 80)"
for opts in "--only-smaller" "--min-gain 2"; do
    fresh
    rewritten=()
    for run in 1 2 3 4; do
        md5sum "$work"/run/*.jpg >"$work/before"
        "$compress" -q --no-backup $opts "$work/run" >/dev/null 2>&1 || true
        [ $run -gt 1 ] && rewritten+=("$(md5sum "$work"/run/*.jpg | diff - "$work/before" | grep -c '^<' || true)")
    done
    echo "$opts: ${rewritten[*]}"
done
}

for section in resize limit coding gain; do
    if wanted $section; then $section; fi
done
