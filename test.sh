#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   ./test.sh              Release build in build/
#   ./test.sh --sanitize   the same suite built with AddressSanitizer and UBSan, in build-asan/
#   ./test.sh --tsan       the batch and command-line tests built with ThreadSanitizer, in build-tsan/
#   ./test.sh --clang      the same suite built with clang 14, in build-clang/
#   ./test.sh --tidy       clang-tidy over the product code (.clang-tidy), on build-clang/'s commands
#   ./test.sh --fuzz [S]   the fuzz targets built into build-fuzz/: each replays its corpus, then
#                          runs S seconds (default 45); see fuzz/README.md
# Further arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
build_dir=build
case "${1:-}" in
--sanitize)
    shift
    build_dir=build-asan
    corvane_build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCH=OFF
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan-x265.supp ${LSAN_OPTIONS:-}"
    ;;
--tsan)
    shift
    build_dir=build-tsan
    corvane_build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON -DCORVANE_BUILD_BENCH=OFF
    # The worker threads live in the batch run and the command line; a report fails the test
    # (the program exits 66). Qt's own internals are not instrumented: see tests/tsan-qt.supp.
    export TSAN_OPTIONS="suppressions=$PWD/tests/tsan-qt.supp ${TSAN_OPTIONS:-}"
    set -- -R '^(batch|cli)_' "$@"
    ;;
--fuzz)
    corvane_install_missing "${CORVANE_CLANG_PACKAGES[@]}"
    CORVANE_BUILD_TARGET=fuzzers corvane_build build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCORVANE_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
    exec fuzz/run.sh build-fuzz/fuzz "${2:-45}"
    ;;
--clang | --tidy)
    mode=$1
    shift
    build_dir=build-clang
    corvane_install_missing "${CORVANE_CLANG_PACKAGES[@]}"
    corvane_build "$build_dir" -DCMAKE_CXX_COMPILER=clang++-14
    if [ "$mode" = --tidy ]; then
        # The moc and uic output is built above; only the project's own sources are checked.
        exec run-clang-tidy-14 -p "$build_dir" -j "$(nproc)" -quiet \
            "$PWD/(common|engine|filelist|batch|settings|cli|app)/"
    fi
    ;;
*)
    corvane_build "$build_dir"
    ;;
esac
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" "$@"
