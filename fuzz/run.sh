#!/usr/bin/env bash
# Replays every fuzz target's corpus, then fuzzes each for a fixed time; fails on any finding.
#   fuzz/run.sh FUZZ_BIN_DIR [SECONDS]     (./test.sh --fuzz builds the targets and runs this)
# An input that takes longer than CORVANE_FUZZ_TIMEOUT seconds (default 20) is a finding: the
# corpus holds bitmaps that once took 9-13 s each, and now well under one.
# New inputs found while fuzzing are kept in a temporary folder, not added to the corpus; a
# finding is copied to fuzz-findings/ so that it can be replayed with the target.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$1
seconds=${2:-45}
timeout=${CORVANE_FUZZ_TIMEOUT:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bmpsuite="tests/data/bmpsuite/g tests/data/bmpsuite/q tests/data/bmpsuite/b"

corpus_of() {
    case $1 in
    bmpreader_fuzzer) echo "fuzz/corpus/bmpreader $bmpsuite" ;;
    png_fuzzer) echo "fuzz/corpus/png tests/data/pngsuite" ;;
    webp_fuzzer) echo "fuzz/corpus/webp tests/data/webp" ;;
    tiff_fuzzer) echo "fuzz/corpus/tiff tests/data/tiff" ;;
    *) echo "fuzz/corpus/${1%_fuzzer}" ;;
    esac
}

max_len_of() {
    case $1 in
    bmpreader_fuzzer | jpeg_fuzzer | png_fuzzer | webp_fuzzer | tiff_fuzzer | heif_fuzzer) echo 65536 ;;
    *) echo 8192 ;;
    esac
}

passed=0
failed=0
for target in bmpreader_fuzzer jpeg_fuzzer jpegmarkers_fuzzer metadataedit_fuzzer inifile_fuzzer \
    png_fuzzer webp_fuzzer tiff_fuzzer heif_fuzzer sizeoptions_fuzzer; do
    read -r -a corpus <<<"$(corpus_of "$target")"
    mkdir -p "$work/$target"
    common=(-rss_limit_mb=2048 -timeout="$timeout" -artifact_prefix="$work/$target-" -print_final_stats=1)
    echo "== $target: replaying ${corpus[*]}"
    if ! "$bin/$target" "${common[@]}" -runs=0 "${corpus[@]}" \
        >"$work/$target.replay.log" 2>&1; then
        tail -n 40 "$work/$target.replay.log"
        failed=$((failed + 1))
        continue
    fi
    grep -E '^(INITED|DONE|stat::number_of_executed_units)' "$work/$target.replay.log" || true
    echo "== $target: fuzzing for ${seconds}s"
    if ! "$bin/$target" "${common[@]}" -max_len="$(max_len_of "$target")" \
        -max_total_time="$seconds" "$work/$target" "${corpus[@]}" >"$work/$target.fuzz.log" 2>&1; then
        tail -n 40 "$work/$target.fuzz.log"
        failed=$((failed + 1))
        continue
    fi
    grep -E '^(DONE|stat::number_of_executed_units)' "$work/$target.fuzz.log" || true
    passed=$((passed + 1))
done
if [ "$failed" -ne 0 ] && compgen -G "$work/*-*-*" >/dev/null; then
    mkdir -p fuzz-findings
    cp "$work"/*-*-* fuzz-findings/ 2>/dev/null || true
    echo "Findings copied to fuzz-findings/"
fi
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
