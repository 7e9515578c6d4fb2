#!/usr/bin/env bash
# How the batch scales with its workers, on real photos and on many tiny files, and what the
# window costs on top. Not part of the test suite; prints figures, never fails on them.
#
#   bench/workers.sh [scaling] [memory] [tiny] [window] [floor] [startup] [disk]   (default: all)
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
# floor    -j N against N bench_floor processes (the bare libjpeg pipeline) over lists balanced by
#          cost: the photos at 2, 4, 8 and all processors, 8 progressive 24 MP photos at 8 (time
#          and peak memory), 10,000 tiny files on a tmpfs at 1, 8 and all
# startup  one tiny file, --version and --help against one bench_floor process (hyperfine, in
#          interleaved rounds), with the libraries and system calls of each
# disk     10,000 tiny files on disk at -j 8, with and without backup and into a new folder,
#          against 8 floors flushing each file before its rename and not, in interleaved rounds
#
# The photos come from Debian's wallpaper packages (installed if missing, with the JPEG tools
# and Xvfb): every JPEG of 2-24 MP they hold, repeated under other names up to PHOTOS (default
# 200). Everything runs on copies in /dev/shm, fresh for every run; scaling figures are the best
# of REPEAT (default 2) interleaved runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh >/dev/null
corvane_install_missing plasma-workspace-wallpapers mate-backgrounds lomiri-wallpapers-20.04 \
    lomiri-wallpapers-16.04 ukui-wallpapers libjpeg-turbo-progs xvfb xauth time bc file hyperfine strace
corvane_build >/dev/null # a fresh clone has no build/ yet

photos=${PHOTOS:-200}
tiny=${TINY:-10000}
repeat=${REPEAT:-2}
cores=$(nproc)
compress=$PWD/build/bin/corvane-compress
windowbench=$PWD/build/bin/bench_window
floor=$PWD/build/bin/bench_floor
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

# split_lists N [COSTS [DIR]]: the files of DIR (default the run folder) split into N lists
# balanced by cost ("COST NAME" lines, default the photos' megapixels), largest first, each to
# the lightest list.
split_lists() {
    local n=$1 costs=${2:-$work/photos.mp} dir=${3:-$work/run}
    rm -f "$work"/list.*
    sort -rn "$costs" | awk -v n="$n" -v dir="$dir" -v out="$work/list." '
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

# lists_run N COMMAND...: COMMAND on each of the N lists at once; "SECONDS MAXRSS_MIB_EACH
# SUM_MAXRSS_MIB".
lists_run() {
    local n=$1 i start files
    shift
    start=$EPOCHREALTIME
    for ((i = 0; i < n; i++)); do
        mapfile -t files <"$work/list.$i"
        timed "$work/t.$i" "$@" "${files[@]}" &
    done
    wait
    awk -v s="$(echo "$EPOCHREALTIME - $start" | bc)" '{ if ($2 > m) m = $2; sum += $2 }
        END { printf "%.2f %d %d\n", s, m / 1024, sum / 1024 }' "$work"/t.*
    rm -f "$work"/t.*
}

# procs_run N OPTIONS...: N one-worker processes over balanced lists; "SECONDS MAXRSS_MIB_EACH".
procs_run() {
    local n=$1
    shift
    split_lists "$n"
    lists_run "$n" "$compress" -j 1 "$@" | cut -d' ' -f1-2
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
    # 50 distinct 64x48 pictures from the photos, then copies under other names. Without the
    # photos' metadata (up to 45 KB of EXIF and XMP, which the floor would not carry): both then
    # do the same work.
    for f in $(head -50 "$work/photos.mp" | cut -d' ' -f2); do
        cp "$work/photos/$f" "$work/tinysource/t$j.jpg"
        j=$((j + 1))
    done
    "$compress" --no-backup --stretch --width 64 --height 48 --strip-all --strip-icc "$work/tinysource" >/dev/null 2>&1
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
    # On 2 processors, so that the photo run outlasts the dialog: 3 s of a
    # message box 3 s into it; then Esc, and a close answered 停止并退出, 2 s into a run.
    local mode
    for mode in --dialog --stop --close; do
        fresh photos
        taskset -c 0-1 xvfb-run -a -s '-screen 0 1280x1024x24' "$windowbench" "$work/run" "$mode" 2>&1 |
            grep -v XDG_RUNTIME_DIR | sed "s|$work/run|photos|"
    done
    echo "(targets: rows during the dialog ≥ 80 % of the rate before; the run ends within the longest picture + 0.5 s)"
}

# --- against the floor ----------------------------------------------------------------------
# The floor is bench_floor, the bare streaming libjpeg pipeline as a process, run as N processes
# over N lists balanced by cost: what N cores give at best. Ratios come from interleaved runs.

# versus_floor N COSTS FLOOR_OPTIONS -- OPTIONS: best of REPEAT interleaved runs of -j N over the
# run folder and of N floors; "JOBS_S JOBS_RSS_MIB FLOOR_S FLOOR_RSS_SUM_MIB".
versus_floor() {
    local n=$1 costs=$2 set=$3 floor_opts=() opts t="" rss pt="" prss k a b c
    shift 3
    while [ "$1" != -- ]; do floor_opts+=("$1"); shift; done
    shift
    opts=("$@")
    for ((k = 0; k < repeat; k++)); do
        fresh "$set"
        read -r a b c < <(jobs_run "$n" "${opts[@]}")
        if [ -z "$t" ] || (($(echo "$a < $t" | bc))); then t=$a rss=$b; fi
        fresh "$set"
        split_lists "$n" "$costs"
        read -r a b c < <(lists_run "$n" "$floor" "${floor_opts[@]}")
        if [ -z "$pt" ] || (($(echo "$a < $pt" | bc))); then pt=$a prss=$c; fi
    done
    echo "$t $rss $pt $prss"
}

make_big() {
    [ -d "$work/big8" ] && return
    local source
    source=$(wallpapers | sort -rn | head -1 | cut -d' ' -f2-)
    mkdir -p "$work/big8"
    cp "$source" "$work/big8/source.jpg"
    "$compress" --no-backup --stretch --width 6000 --height 4000 --quality 95 "$work/big8/source.jpg" >/dev/null 2>&1
    djpeg "$work/big8/source.jpg" | cjpeg -progressive -quality 92 >"$work/big8/b0.jpg"
    rm "$work/big8/source.jpg"
    for i in 1 2 3 4 5 6 7; do cp "$work/big8/b0.jpg" "$work/big8/b$i.jpg"; done
    for i in 0 1 2 3 4 5 6 7; do echo "24 b$i.jpg"; done >"$work/big8.mp"
}

floor() {
    echo
    echo "== floor: -j N against N bench_floor processes over lists balanced by cost; best of $repeat, load $(cut -d' ' -f1-3 /proc/loadavg)"
    local counts=() mode n t rss pt prss
    for n in 2 4 8; do [ "$n" -le "$cores" ] && counts+=("$n"); done
    [ "$cores" -gt 8 ] && counts+=("$cores")
    printf '%-28s %4s %8s %9s %7s %9s %9s\n' set N "-j N s" "floors s" ratio "RSS MiB" "floors MiB"
    for mode in keep stretch; do
        for n in "${counts[@]}"; do
            if [ "$mode" = keep ]; then
                read -r t rss pt prss < <(versus_floor "$n" "$work/photos.mp" photos -- --no-backup --keep-size)
            else
                read -r t rss pt prss < <(versus_floor "$n" "$work/photos.mp" photos --stretch 640 480 -- \
                    --no-backup --stretch --width 640 --height 480)
            fi
            awk -v m="$photos photos, ${mode/stretch/640x480}" -v n="$n" -v t="$t" -v pt="$pt" -v rss="$rss" -v prss="$prss" \
                'BEGIN { printf "%-28s %4d %8.2f %9.2f %7.3f %9d %9d\n", m, n, t, pt, t / pt, rss, prss }'
        done
    done
    make_big
    read -r t rss pt prss < <(versus_floor 8 "$work/big8.mp" big8 -- --no-backup --keep-size)
    awk -v t="$t" -v pt="$pt" -v rss="$rss" -v prss="$prss" -v b="$(budget_mib)" \
        'BEGIN { printf "%-28s %4d %8.2f %9.2f %7.3f %9d %9d   budget %d MiB\n", "8 x 24 MP progressive", 8, t, pt, t / pt, rss, prss, b }'
    [ -d "$work/tiny" ] || make_tiny
    (cd "$work/tiny" && ls) | awk '{ print 1, $0 }' >"$work/tiny.mp"
    local one
    local tinycounts=(1 $((cores < 8 ? cores : 8)))
    [ "$cores" -gt 8 ] && tinycounts+=("$cores")
    for n in "${tinycounts[@]}"; do
        read -r t rss pt prss < <(versus_floor "$n" "$work/tiny.mp" tiny -- --no-backup --keep-size)
        [ "$n" = 1 ] && one=$t
        awk -v m="$tiny tiny, tmpfs" -v n="$n" -v t="$t" -v pt="$pt" -v one="$one" -v c="$tiny" \
            'BEGIN { printf "%-28s %4d %8.2f %9.2f %7.3f   -j 1 / -j N %.2f, %.1f µs a file\n", m, n, t, pt, t / pt, one / t, t / c * 1e6 }'
    done
    echo "(ratio: -j N ÷ N floors, target ≤ 1.03 for photos, ≤ 1.5 for tiny files; RSS: peak of -j N"
    echo " against the sum of the floors' peaks)"
}

# Start-up: the commands of COMMANDS (one a line) timed by hyperfine in ROUNDS rounds, each
# round running every command RUNS / ROUNDS times in turn, so that a change of the machine's load
# falls on all alike. Prints "mean median min" in milliseconds a command, one a line: the mean of
# the rounds' means, the median of their medians, the least minimum.
startup_rounds() {
    local rounds=${ROUNDS:-10} round commands=()
    mapfile -t commands
    rm -f "$work/rounds.csv"
    for ((round = 0; round < rounds; round++)); do
        hyperfine -N --warmup 5 --runs $((${RUNS:-300} / rounds)) --export-csv "$work/h.csv" \
            "${commands[@]}" >/dev/null 2>&1
        awk -F, 'NR > 1 { print NR - 1, $2 * 1000, $4 * 1000, $7 * 1000 }' "$work/h.csv" >>"$work/rounds.csv"
    done
    local k median
    for ((k = 1; k <= ${#commands[@]}; k++)); do
        median=$(awk -v k="$k" '$1 == k { print $3 }' "$work/rounds.csv" | sort -g |
            awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
        awk -v k="$k" -v median="$median" '$1 == k { mean += $2; n++; if (n == 1 || $4 < min) min = $4 }
            END { printf "%.2f %s %.2f\n", mean / n, median, min }' "$work/rounds.csv"
    done
}

# System calls of one process (its threads too), as strace -c counts them.
system_calls() {
    strace -f -c -o "$work/s" "$@" >/dev/null 2>&1
    tail -1 "$work/s" | awk '{ print $4 }'
}

startup() {
    echo
    echo "== start-up: one process, hyperfine in ${ROUNDS:-10} interleaved rounds (mean, median, min in ms)"
    echo "   load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    [ -d "$work/tinysource" ] || make_tiny
    mkdir -p "$work/start"
    cp "$work/tinysource/t0.jpg" "$work/start/t.jpg"
    cp "$work/tinysource/t0.jpg" "$work/start/f.jpg"
    local names=("bench_floor, one tiny file" "corvane-compress --no-backup -q, one tiny file"
        "corvane-compress --version" "corvane-compress --help")
    local runs=("$floor $work/start/f.jpg" "$compress --no-backup -q $work/start/t.jpg"
        "$compress --version" "$compress --help")
    local k=0 floor_mean="" mean median min
    while read -r mean median min; do
        [ -n "$floor_mean" ] || floor_mean=$mean
        awk -v n="${names[$k]}" -v a="$mean" -v b="$median" -v c="$min" -v f="$floor_mean" \
            'BEGIN { printf "%-48s %7.2f %7.2f %7.2f  (÷ floor %.2f)\n", n, a, b, c, a / f }'
        k=$((k + 1))
    done < <(printf '%s\n' "${runs[@]}" | startup_rounds)
    echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "libraries (ldd lines): corvane-compress $(ldd "$compress" | wc -l), bench_floor $(ldd "$floor" | wc -l)"
    echo "system calls (strace -f -c): one tiny file: corvane-compress" \
        "$(system_calls "$compress" --no-backup -q "$work/start/t.jpg"), bench_floor" \
        "$(system_calls "$floor" "$work/start/f.jpg"); --version $(system_calls "$compress" --version);" \
        "--help $(system_calls "$compress" --help)"
    echo "(targets: one tiny file ≤ 2 × bench_floor, --version ≤ 2 ms)"
}

# Tiny files on disk: every result (and backup) flushed before its rename, against 8 floors that
# flush each file once before its rename and 8 that do not, at 8 workers; microseconds a file.
# "flushes off" runs the product with fsync made a no-op (LD_PRELOAD), to show what the flushes
# cost it. The kinds take turns in each of REPEAT rounds, so that a change of load hits them
# alike; the best of each is shown. COMPARE=/path/to/another/corvane-compress adds that build's
# rows.
disk_run() {
    local label=$1 bin=$compress
    rm -rf "$disk/run" "$disk/out" && cp -r "$work/tiny" "$disk/run" && sync -f "$disk/run"
    case $label in
    other*) bin=$COMPARE ;;
    esac
    case $label in
    *"flushes off") timed "$work/t" env LD_PRELOAD="$work/nosync.so" "$bin" -j 8 --no-backup "$disk/run" ;;
    *"no backup") timed "$work/t" "$bin" -j 8 --no-backup "$disk/run" ;;
    *"-o"*) timed "$work/t" "$bin" -j 8 -o "$disk/out" "$disk/run" ;;
    *backup) timed "$work/t" "$bin" -j 8 "$disk/run" ;;
    floor*)
        local kind=()
        [ "$label" = "floor, flushed" ] && kind=(--sync)
        split_lists 8 "$work/tiny.mp" "$disk/run"
        lists_run 8 "$floor" "${kind[@]}" >"$work/t" ;;
    esac
    cut -d' ' -f1 "$work/t"
}

disk() {
    echo
    echo "== disk: $tiny tiny files in $disk, -j 8 against 8 floors; best of $repeat interleaved rounds"
    echo "load before: $(uptime)"
    [ -d "$work/tiny" ] || make_tiny
    (cd "$work/tiny" && ls) | awk '{ print 1, $0 }' >"$work/tiny.mp"
    printf 'int fsync(int fd) { (void)fd; return 0; }\n' | cc -shared -fPIC -x c -o "$work/nosync.so" -
    local labels=("corvane-compress, no backup" "corvane-compress, backup" "corvane-compress, -o"
        "corvane-compress, flushes off" "floor, unflushed" "floor, flushed")
    [ -n "${COMPARE:-}" ] && labels+=("other build, no backup" "other build, backup" "other build, -o")
    local -A best=()
    local k label t
    for ((k = 0; k < repeat; k++)); do
        for label in "${labels[@]}"; do
            t=$(disk_run "$label")
            if [ -z "${best[$label]:-}" ] || (($(echo "$t < ${best[$label]}" | bc))); then
                best[$label]=$t
            fi
        done
    done
    for label in "${labels[@]}"; do
        awk -v l="$label" -v t="${best[$label]}" -v c="$tiny" -v f="${best["floor, flushed"]}" \
            'BEGIN { printf "%-30s %7.2f s %8.0f µs a file %6.2f × the flushed floor\n", l, t, t / c * 1e6, t / f }'
    done
    echo "load after: $(uptime)"
    rm -rf "$disk/run" "$disk/out"
}

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(scaling memory tiny window floor startup disk)
make_corpus
for part in "${parts[@]}"; do
    case $part in
    scaling) scaling ;;
    memory) memory ;;
    tiny) tinyrun ;;
    window) window ;;
    floor) floor ;;
    startup) startup ;;
    disk) disk ;;
    *) echo "unknown part: $part" >&2; exit 2 ;;
    esac
done
