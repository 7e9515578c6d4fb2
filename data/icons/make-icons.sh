#!/usr/bin/env bash
# Renders corvane-image.svg into the hicolor PNG sizes and the window's own 32 x 32 icon
# (all committed; run again only to change the icon). Installs librsvg2-bin when missing.
set -euo pipefail
cd "$(dirname "$0")"
source ../../scripts/setup.sh
corvane_install_missing librsvg2-bin
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "hicolor/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" -o "hicolor/${size}x${size}/corvane-image.png" corvane-image.svg
done
cp hicolor/32x32/corvane-image.png ../../app/resources/icon.png
