#!/usr/bin/env bash
# Draws the pictures of the watch history into resources/image/. The PNGs are
# committed; run this again only to change the artwork. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../../resources/image"

WHITE='#ffffff'
ORANGE='#ff8a00'

# Everything is drawn four times larger and scaled down, which gives smooth edges.
draw() { # <file> <width> <height> <draw arguments...>
  local file=$1 w=$2 h=$3
  shift 3
  convert -size $((w * 4))x$((h * 4)) xc:none "$@" -filter Box -resize ${w}x${h}! -strip "PNG32:$file"
}

# Beside "watched to N%": a clock face, 14 x 14, orange.
draw ico_history_progress.png 14 14 -stroke "$ORANGE" -strokewidth 5 -fill none -draw "circle 28,28 28,4" \
  -draw "polyline 28,13 28,29 39,36"

# Over a tile's picture while the pointer rests on it: a round play button, 48 x 48.
draw ico_history_play.png 48 48 -stroke "$WHITE" -strokewidth 8 -fill 'rgba(0,0,0,0.35)' -draw "circle 96,96 96,10" \
  -stroke none -fill "$WHITE" -draw "polygon 78,58 78,134 138,96"
