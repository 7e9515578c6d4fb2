#!/usr/bin/env bash
# How the batch scales with its workers, on real photos and on many tiny files, and what the
# window costs on top. Not part of the test suite; prints figures, never fails on them.
#
#   bench/workers.sh [scaling] [memory] [tiny] [window]     (default: all four)
#
# scaling  the photo batch at -j 1, 2, 4, 8 and all processors, keep size and 640x480: speed-up
#          against -j 1 and against N one-worker processes over balanced split lists (the
#          machine's ceiling), and peak memory against the workers' budget
# memory   15 progressive 24 MP photos on 15 workers: peak memory against the budget
# tiny     10,000 JPEGs of 64x48: every -j N against -j 1, on a tmpfs and on disk (/var/tmp),
#          with and without backup
# window   the real window (under Xvfb) against corvane-compress on the same files: 200 photos
#          and 10,000 tiny files, and the window's event latency during a run against idle; then
#          a dialog open during a run, stop by Esc and close-and-stop, timed
#
# The photos come from Debian's wallpaper packages (installed if missing, with the JPEG tools
# and Xvfb): every JPEG of 2-24 MP they hold, repeated under other names up to PHOTOS (default
# 200). Everything runs on copies in /dev/shm, fresh for every run; scaling figures are the best
# of REPEAT (default 2) interleaved runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh >/dev/null
corvane_install_missing plasma-workspace-wallpapers mate-backgrounds lomiri-wallpapers-20.04 \
    lomiri-wallpapers-16.04 ukui-wallpapers libjpeg-turbo-progs xvfb xauth time bc file
corvane_build >/dev/null # a fresh clone has no build/ yet

photos=${PHOTOS:-200}
tiny=${TINY:-10000}
repeat=${REPEAT:-2}
cores=$(nproc)
compress=$PWD/build/bin/corvane-compress
windowbench=$PWD/build/bin/bench_window
work=$(mktemp -d /dev/shm/corvane-workers-XXXXXX)
disk=$(mktemp -d /var/tmp/corvane-workers-XXXXXX)
trap 'rm -rf "$work" "$disk"' EXIT

# Half of MemAvailable, as the workers take their budget when a run starts.
budget_mib() { awk '/^MemAvailable:/ { printf "%d", $2 / 2 / 1024 }' /proc/meminfo; }

# --- the corpus ---------------------------------------------------------------------------------
# "MP PATH" lines for every JPEG of 2-24 MP in the packages.
wallpapers() {
    dpkg -L plasma-workspace-wallpapers mate-backgrounds lomiri-wallpapers-20.04 \
        lomiri-wallpapers-16.04 ukui-wallpapers | while read -r f; do
        [ -f "$f" ] && file -L "$f"
    done | sed -nE 's/^(.*): JPEG image data.*, ([0-9]+)x([0-9]+),.*/\2 \3 \1/p' |
        awk '{ mp = $1 * $2 / 1e6 } mp >= 2 && mp <= 24 { $1 = ""; $2 = ""; sub(/^  /, ""); printf "%.2f %s\n", mp, $0 }'
}

make_corpus() {
    mkdir -p "$work/photos"
    mapfile -t found < <(wallpapers)
    [ ${#found[@]} -gt 0 ] || { echo "no wallpaper JPEG found" >&2; exit 1; }
    : >"$work/photos.mp"
    local i entry
    for ((i = 0; i < photos; i++)); do
        entry=${found[i % ${#found[@]}]}
        cp "${entry#* }" "$work/photos/p$(printf %03d "$i").jpg"
        echo "${entry%% *} p$(printf %03d "$i").jpg" >>"$work/photos.mp"
    done
    local progressive
    progressive=$(for f in "$work"/photos/*.jpg; do file "$f"; done | grep -c progressive || true)
    awk -v n="${#found[@]}" -v p="$progressive" '{ s += $1; if (min == "" || $1 < min) min = $1; if ($1 > max) max = $1 }
        END { printf "corpus: %d photos (%d distinct wallpapers), %d progressive, %.1f-%.1f MP, %.0f MP in all\n", NR, n, p, min, max, s }' \
        "$work/photos.mp"
    du -sh "$work/photos" | cut -f1 | sed 's/^/corpus size: /'
}

# --- running ------------------------------------------------------------------------------------
fresh() { rm -rf "$work/run" && cp -r "$work/$1" "$work/run"; }

# timed FILE CMD...: runs CMD, writes "SECONDS MAXRSS_KIB CPU_SECONDS" to FILE.
timed() {
    local out=$1
    shift
    /usr/bin/time -f '%e %M %U %S' -o "$out" "$@" >/dev/null 2>&1 || true
    awk '{ print $1, $2, $3 + $4 }' "$out" >"$out.x" && mv "$out.x" "$out"
}

# Balanced split of the run folder into N lists by megapixels (longest first, to the lightest list).
split_lists() {
    local n=$1
    rm -f "$work"/list.*
    sort -rn "$work/photos.mp" | awk -v n="$n" -v dir="$work/run" -v out="$work/list." '
        { best = 0; for (i = 1; i < n; i++) if (load[i] < load[best]) best = i
          load[best] += $1; print dir "/" $2 > (out best) }'
}

# jobs_run N OPTIONS...: -j N over the run folder; prints "SECONDS MAXRSS_MIB CPU_SECONDS".
jobs_run() {
    local n=$1
    shift
    timed "$work/t" "$compress" -j "$n" "$@" "$work/run"
    awk '{ printf "%s %d %s\n", $1, $2 / 1024, $3 }' "$work/t"
}

# procs_run N OPTIONS...: N one-worker processes over balanced lists; "SECONDS MAXRSS_MIB_EACH".
procs_run() {
    local n=$1 i start files
    shift
    split_lists "$n"
    start=$EPOCHREALTIME
    for ((i = 0; i < n; i++)); do
        mapfile -t files <"$work/list.$i"
        timed "$work/t.$i" "$compress" -j 1 "$@" "${files[@]}" &
    done
    wait
    awk -v s="$(echo "$EPOCHREALTIME - $start" | bc)" '{ if ($2 > m) m = $2 } END { printf "%.2f %d\n", s, m / 1024 }' "$work"/t.*
    rm -f "$work"/t.*
}

# min A B: the smaller number.
min() { echo "if ($1 < $2) $1 else $2" | bc; }

scaling() {
    echo
    echo "== scaling: $photos photos, $cores processors, best of $repeat runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
    local counts=(1 2 4 8) mode opts n one onecpu t rss cpu pt prss k a b c
    [ "$cores" -gt 8 ] && counts+=("$cores")
    for mode in keep stretch; do
        if [ "$mode" = keep ]; then opts=(--no-backup --keep-size); else opts=(--no-backup --stretch --width 640 --height 480); fi
        echo "-- ${mode/stretch/640x480} (corvane-compress ${opts[*]} -j N; budget $(budget_mib) MiB)"
        printf '%4s %8s %9s %7s %7s %9s %8s %8s %6s\n' N "-j N s" "N procs s" "÷ -j 1" target "vs procs" "RSS MiB" "procs" "CPU"
        for n in "${counts[@]}"; do
            t="" pt=""
            for ((k = 0; k < repeat; k++)); do # interleaved, so that both see the same load
                fresh photos
                read -r a b c < <(jobs_run "$n" "${opts[@]}")
                if [ -z "$t" ] || (($(echo "$a < $t" | bc))); then t=$a rss=$b cpu=$c; fi
                if [ "$n" != 1 ]; then
                    fresh photos
                    read -r a b < <(procs_run "$n" "${opts[@]}")
                    if [ -z "$pt" ] || (($(echo "$a < $pt" | bc))); then pt=$a prss=$b; fi
                fi
            done
            [ "$n" = 1 ] && one=$t onecpu=$cpu pt=$t prss=$rss
            awk -v n="$n" -v t="$t" -v one="$one" -v pt="$pt" -v rss="$rss" -v prss="$prss" -v cpu="$cpu" -v onecpu="$onecpu" 'BEGIN {
                target = (n <= 8 ? 0.85 : 0.7) * n
                printf "%4d %8.2f %9.2f %7.2f %7.2f %9.3f %8d %8d %6.2f\n", n, t, pt, one / t, target, t / pt, rss, prss, cpu / onecpu }'
        done
    done
    echo "(÷ -j 1: speed-up against -j 1; vs procs: -j N time ÷ N one-worker processes over balanced"
    echo " lists, target ≤ 1.05; RSS: peak of the -j N process; procs: peak of the largest of the N"
    echo " processes; CPU: user+system time of -j N ÷ that of -j 1)"
}

memory() {
    echo
    echo "== memory: 15 progressive 24 MP photos on 15 workers"
    local source
    source=$(wallpapers | sort -rn | head -1 | cut -d' ' -f2-)
    mkdir -p "$work/big"
    # 6000x4000 from the largest wallpaper, stretched by corvane-compress, then made progressive.
    cp "$source" "$work/big/source.jpg"
    "$compress" --no-backup --stretch --width 6000 --height 4000 --quality 95 "$work/big/source.jpg" >/dev/null 2>&1
    djpeg "$work/big/source.jpg" | cjpeg -progressive -quality 92 >"$work/big/b00.jpg"
    rm "$work/big/source.jpg"
    for i in $(seq -w 1 14); do cp "$work/big/b00.jpg" "$work/big/b$i.jpg"; done
    file "$work/big/b00.jpg" | sed 's/.*JPEG/each: JPEG/'
    local mode opts t rss
    for mode in keep stretch; do
        if [ "$mode" = keep ]; then opts=(--no-backup --keep-size); else opts=(--no-backup --stretch --width 640 --height 480); fi
        fresh big
        local budget
        budget=$(budget_mib)
        timed "$work/t" "$compress" -j 15 "${opts[@]}" "$work/run"
        read -r t rss <"$work/t"
        fresh big
        timed "$work/t" "$compress" -j 1 "${opts[@]}" "$work/run"
        awk -v m="${mode/stretch/640x480}" -v t="$t" -v rss="$rss" -v b="$budget" '{
            printf "%-8s -j 15: %.2f s, peak %d MiB; -j 1: %.2f s, peak %d MiB; budget %d MiB (peak ÷ budget %.2f)\n",
                m, t, rss / 1024, $1, $2 / 1024, b, rss / 1024 / b }' "$work/t"
    done
}

make_tiny() {
    mkdir -p "$work/tinysource"
    local i j=0 f
    # 50 distinct 64x48 pictures from the photos, then copies under other names.
    for f in $(head -50 "$work/photos.mp" | cut -d' ' -f2); do
        cp "$work/photos/$f" "$work/tinysource/t$j.jpg"
        j=$((j + 1))
    done
    "$compress" --no-backup --stretch --width 64 --height 48 "$work/tinysource" >/dev/null 2>&1
    mkdir -p "$work/tiny"
    for ((i = 0; i < tiny; i++)); do
        cp "$work/tinysource/t$((i % j)).jpg" "$work/tiny/$(printf %05d "$i").jpg"
    done
}

tinyrun() {
    echo
    echo "== tiny: $tiny JPEGs of 64x48, keep size; best of $repeat (seconds), load $(cut -d' ' -f1-3 /proc/loadavg)"
    make_tiny
    local counts=(1 2 4 8) place backup n
    [ "$cores" -gt 8 ] && counts+=("$cores")
    printf '%-8s %-9s' where backup
    for n in "${counts[@]}"; do printf ' %7s' "-j $n"; done
    printf ' %s\n' "slowest -j N ÷ -j 1"
    for place in tmpfs disk; do
        for backup in no yes; do
            local opts=(--keep-size) root=$work
            [ "$backup" = no ] && opts+=(--no-backup)
            [ "$place" = disk ] && root=$disk
            printf '%-8s %-9s' "$place" "$backup"
            local one="" worst=0
            for n in "${counts[@]}"; do
                local best="" k t
                for ((k = 0; k < repeat; k++)); do
                    rm -rf "$root/run" && cp -r "$work/tiny" "$root/run"
                    timed "$work/t" "$compress" -j "$n" "${opts[@]}" "$root/run"
                    t=$(cut -d' ' -f1 "$work/t")
                    if [ -z "$best" ] || (($(echo "$t < $best" | bc))); then best=$t; fi
                done
                if [ "$n" = 1 ]; then one=$best; else worst=$(echo "if ($best > $worst) $best else $worst" | bc); fi
                printf ' %7.2f' "$best"
            done
            rm -rf "$root/run"
            awk -v w="$worst" -v o="$one" 'BEGIN { printf " %.2f\n", w / o }'
        done
    done
}

window() {
    echo
    echo "== window: the real window under Xvfb against corvane-compress -j $cores, keep size, no backup;"
    echo "   corvane-compress best of $((repeat + 1)), then the window $((repeat + 1)) times; load $(cut -d' ' -f1-3 /proc/loadavg)"
    [ -d "$work/tiny" ] || make_tiny
    local set best t k
    for set in photos tiny; do
        best=""
        for ((k = 0; k <= repeat; k++)); do
            fresh "$set"
            timed "$work/t" "$compress" --no-backup --keep-size "$work/run"
            t=$(cut -d' ' -f1 "$work/t")
            if [ -z "$best" ] || (($(echo "$t < $best" | bc))); then best=$t; fi
        done
        for ((k = 0; k <= repeat; k++)); do
            fresh "$set"
            xvfb-run -a -s '-screen 0 1280x1024x24' "$windowbench" "$work/run" "$best" 2>&1 |
                grep -v XDG_RUNTIME_DIR | sed "s|$work/run|$set|"
        done
    done
    echo "(window ÷ cli targets: ≤ 1.1 for photos, ≤ 1.2 for tiny files; key echo p95 ≤ 17 ms)"
    # On 4 processors, so that the photo run outlasts the dialog: 3 s of a
    # message box 3 s into it; then Esc, and a close answered 停止并退出, 2 s into a run.
    local mode
    for mode in --dialog --stop --close; do
        fresh photos
        taskset -c 0-3 xvfb-run -a -s '-screen 0 1280x1024x24' "$windowbench" "$work/run" "$mode" 2>&1 |
            grep -v XDG_RUNTIME_DIR | sed "s|$work/run|photos|"
    done
    echo "(targets: rows during the dialog ≥ 80 % of the rate before; the run ends within the longest picture + 0.5 s)"
}

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(scaling memory tiny window)
make_corpus
for part in "${parts[@]}"; do
    case $part in
    scaling) scaling ;;
    memory) memory ;;
    tiny) tinyrun ;;
    window) window ;;
    *) echo "unknown part: $part" >&2; exit 2 ;;
    esac
done
