#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
corvane_build
if [ -x build/bin/corvane-image ]; then
    exec build/bin/corvane-image "$@"
fi
exec build/bin/corvane-compress --help
