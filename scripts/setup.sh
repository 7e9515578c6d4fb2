#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs the Debian packages that are missing, then
# configures and builds into build/. Quick when everything is already there.
set -euo pipefail

CORVANE_PACKAGES=(
    cmake g++ ninja-build pkg-config clang-format
    qt6-base-dev libgl-dev libjpeg62-turbo-dev
    libexiv2-dev
    libpng-dev libwebp-dev libtiff-dev libheif-dev
    libgtest-dev libbenchmark-dev
    fonts-arphic-ukai fonts-wqy-microhei
    qt6-translations-l10n qt6-tools-dev qt6-l10n-tools
    help2man desktop-file-utils appstream dpkg-dev file
    parallel lintian
)
# Only for the clang build, clang-tidy and the fuzz targets (libFuzzer is in libclang-rt).
CORVANE_CLANG_PACKAGES=(clang-14 clang-tidy-14 libclang-rt-14-dev)

corvane_install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Missing packages: ${missing[*]} (run as root or install sudo)" >&2; exit 1; }
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        -o Dpkg::Use-Pty=0 "${missing[@]}" >/dev/null
}

# corvane_build [DIR [CMAKE OPTIONS...]]: configures DIR (default build/) once, then builds it
# (only the target CORVANE_BUILD_TARGET, where that is set).
corvane_build() {
    local root build_dir
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    build_dir="$root/${1:-build}"
    [ $# -gt 0 ] && shift
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
    fi
    cmake --build "$build_dir" --parallel "$(nproc)" ${CORVANE_BUILD_TARGET:+--target "$CORVANE_BUILD_TARGET"}
}

corvane_install_missing "${CORVANE_PACKAGES[@]}"
