#!/usr/bin/env bash
# Starts the real window under a virtual X display and writes a PNG of it.
#
#   scripts/screenshot.sh [-o OUT.png] [FOLDER]
#
# FOLDER (optional) fills the list as the folder chooser would (the program's --show-folder
# option) and previews its first picture. OUT defaults to docs/screenshot.png. Builds the program
# if needed and installs xvfb, xauth and imagemagick when they are missing. CORVANE_BUILD_DIR
# names another build folder to take the program from (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshot.png"
if [ "${1:-}" = "-o" ]; then
    out=$(realpath -m "$2")
    shift 2
fi
folder=${1:-}

build_dir=${CORVANE_BUILD_DIR:-$root/build}
source "$root/scripts/setup.sh"
corvane_install_missing xvfb xauth imagemagick
if [ -n "${CORVANE_BUILD_DIR:-}" ]; then
    cmake --build "$build_dir" --target corvane-image
elif [ ! -x "$build_dir/bin/corvane-image" ]; then
    corvane_build
fi

mkdir -p "$(dirname "$out")"
# The window sits at 318,182 with its 728 x 471 client area; with no window manager there is no
# frame, so the client area is cut straight out of the screen.
shoot='
    program=$1 out=$2
    shift 2
    "$program" "$@" &
    pid=$!
    sleep 3
    import -window root -crop 728x471+318+182 +repage "$out"
    kill "$pid"
    wait "$pid" 2>/dev/null || true'
args=()
[ -n "$folder" ] && args=(--show-folder "$folder")
xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24 -dpi 96" \
    bash -c "$shoot" shoot "$build_dir/bin/corvane-image" "$out" "${args[@]}"
echo "Wrote $out"
