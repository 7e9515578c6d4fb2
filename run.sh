#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
corvane_build
if [ -x build/bin/corvane-image ]; then
    # Without a display Qt aborts with advice about reinstalling; say what is wrong instead.
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "corvane-image: no display (set DISPLAY, or use build/bin/corvane-compress)" >&2
        exit 1
    fi
    exec build/bin/corvane-image "$@"
fi
exec build/bin/corvane-compress --help
