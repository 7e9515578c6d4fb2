#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   ./test.sh              Release build in build/
#   ./test.sh --sanitize   the same suite built with AddressSanitizer and UBSan, in build-asan/
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
build_dir=build
if [ "${1:-}" = "--sanitize" ]; then
    shift
    build_dir=build-asan
    corvane_build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCH=OFF
else
    corvane_build "$build_dir"
fi
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" "$@"
