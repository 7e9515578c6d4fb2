#!/usr/bin/env bash
# Renders the 32 x 32 application icon (committed as icon.png; run again only to change it).
set -euo pipefail
cd "$(dirname "$0")"
convert -size 32x32 xc:none \
  -fill '#1f6f8b' -draw 'roundrectangle 1,1 30,30 6,6' \
  -fill '#ffffff' -draw 'rectangle 6,8 25,23' \
  -fill '#9fd3e6' -draw 'rectangle 8,10 23,21' \
  -fill '#f2a93b' -draw 'circle 19,13 21,13' \
  -fill '#2e8b57' -draw 'polygon 8,21 13,14 17,19 19,17 23,21' \
  -fill '#ffffff' -draw 'polygon 12,25 20,25 16,29' \
  PNG32:icon.png
