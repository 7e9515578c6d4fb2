#!/usr/bin/env bash
# corvane-compress on a pool of workers against one worker and against N one-worker processes
# over balanced split lists, on real photos; then many tiny files. Not part of the test suite.
#   bench/workers/workers.sh [BUILD_DIR]      (default build/; needs root for apt-get)
# The photos are the 2-24 MP JPEGs of Debian's wallpaper packages, installed here if missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program="$root/${1:-build}/bin/corvane-compress"
[ -x "$program" ] || { echo "build first: $program" >&2; exit 1; }
packages=(plasma-workspace-wallpapers mate-backgrounds libjpeg-turbo-progs time)
missing=()
for p in "${packages[@]}"; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
all=$(nproc)
work=$(mktemp -d /dev/shm/corvane-workers.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The corpus: every wallpaper of 2 to 24 megapixels, once.
mkdir -p "$work/corpus"
find /usr/share/wallpapers /usr/share/backgrounds -iname '*.jpg' -print0 |
    xargs -0 identify -format '%w %h %i\n' 2>/dev/null |
    awk '$1 * $2 >= 2e6 && $1 * $2 <= 24.2e6 { print $3 }' | sort -u |
    while read -r f; do cp "$f" "$work/corpus/$(md5sum <<<"$f" | cut -c1-12).jpg"; done
count=$(ls "$work/corpus" | wc -l)
echo "corpus: $count photos, $(du -sm "$work/corpus" | cut -f1) MB, $all processors"

now() { date +%s.%N; }
fresh() { rm -rf "$work/run"; cp -r "$work/corpus" "$work/run"; }

# Seconds for corvane-compress -j N over the whole batch.
pool() {
    local jobs=$1; shift
    fresh
    local t0; t0=$(now)
    "$program" -q -j "$jobs" --no-backup "$@" "$work/run" >/dev/null
    echo "$(now) - $t0" | bc
}

# Seconds for N one-worker processes side by side, each on a share of equal bytes.
split() {
    local n=$1; shift
    fresh
    local i
    for ((i = 0; i < n; i++)); do : >"$work/list$i"; done
    # Largest first, each to the share with the fewest bytes so far.
    ls -S "$work/run" | awk -v n="$n" -v dir="$work/run" -v out="$work/list" '
        { cmd = "stat -c %s " dir "/" $0; cmd | getline size; close(cmd)
          best = 0; for (i = 1; i < n; i++) if (sum[i] < sum[best]) best = i
          sum[best] += size; print dir "/" $0 > (out best) }'
    local t0; t0=$(now)
    for ((i = 0; i < n; i++)); do
        xargs -a "$work/list$i" -d '\n' "$program" -q -j 1 --no-backup "$@" >/dev/null &
    done
    wait
    echo "$(now) - $t0" | bc
}

for mode in keep-size stretch; do
    options=()
    [ "$mode" = stretch ] && options=(--stretch --width 640 --height 480)
    one=$(pool 1 "${options[@]}")
    printf '\n%s: -j 1 takes %.2f s\n' "$mode" "$one"
    printf '%6s %9s %9s %12s %14s\n' N "-j N s" speed-up "N procs s" "-j N / procs"
    for n in 2 4 8 "$all"; do
        t=$(pool "$n" "${options[@]}")
        s=$(split "$n" "${options[@]}")
        printf '%6s %9.2f %9.2f %12.2f %14.2f\n' "$n" "$t" "$(echo "$one / $t" | bc -l)" "$s" \
            "$(echo "$t / $s" | bc -l)"
    done
done

# Peak memory of the whole batch on every processor, and of 15 progressive 24 MP photos at once,
# against the budget (half of the memory available when the run starts).
avail=$(awk '/MemAvailable/ { print $2 }' /proc/meminfo)
fresh
peak=$(/usr/bin/time -f %M "$program" -q -j "$all" --no-backup "$work/run" 2>&1 >/dev/null | tail -1)
printf '\npeak memory, %s photos on %s workers: %d MB (budget %d MB)\n' "$count" "$all" $((peak / 1024)) $((avail / 2048))
big=$(ls -S "$work/corpus" | head -1)
mkdir -p "$work/big"
for i in $(seq 1 15); do jpegtran -progressive -outfile "$work/big/p$i.jpg" "$work/corpus/$big"; done
peak=$(/usr/bin/time -f %M "$program" -q -j 15 --no-backup "$work/big" 2>&1 >/dev/null | tail -1)
printf 'peak memory, 15 progressive copies of a %s photo on 15 workers: %d MB\n' \
    "$(identify -format '%wx%h' "$work/big/p1.jpg")" $((peak / 1024))

# 10,000 tiny pictures: -j N against -j 1, on the tmpfs and on a disk folder, with and without
# backups.
python3 - "$work/tiny.ppm" <<'PY'
import sys
w, h = 64, 48
data = bytes((x * 4 + y) % 256 for y in range(h) for x in range(w) for _ in range(3))
open(sys.argv[1], 'wb').write(b'P6 %d %d 255\n' % (w, h) + data)
PY
cjpeg -quality 90 "$work/tiny.ppm" >"$work/tiny.jpg"
disk=$(mktemp -d "$root/build/tiny.XXXXXX")
trap 'rm -rf "$work" "$disk"' EXIT
tiny() { # FOLDER JOBS BACKUP
    rm -rf "$1/t"
    mkdir -p "$1/t"
    for i in $(seq 1 10000); do cp "$work/tiny.jpg" "$1/t/$i.jpg"; done
    sync
    local flag=--no-backup
    [ "$3" = yes ] && flag=
    local t0; t0=$(now)
    "$program" -q -j "$2" $flag "$1/t" >/dev/null
    echo "$(now) - $t0" | bc
}
printf '\n10,000 tiny JPEGs (64x48)\n%-8s %-7s %9s %9s\n' where backup "-j 1 s" "-j $all s"
for where in tmpfs disk; do
    folder=$work
    [ "$where" = disk ] && folder=$disk
    for backup in no yes; do
        printf '%-8s %-7s %9.2f %9.2f\n' "$where" "$backup" "$(tiny "$folder" 1 $backup)" \
            "$(tiny "$folder" "$all" $backup)"
    done
done
