#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   ./test.sh              Release build in build/
#   ./test.sh --sanitize   the same suite built with AddressSanitizer and UBSan, in build-asan/
#   ./test.sh --clang      the same suite built with clang 14, in build-clang/
#   ./test.sh --tidy       clang-tidy over the product code (.clang-tidy), on build-clang/'s commands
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
