#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
corvane_build
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
