#!/usr/bin/env bash
# Draws the player page's logo and the play list's pictures into
# resources/image/. The PNGs are committed; run this again only to change the
# artwork. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../../resources/image"

FONT=DejaVu-Sans-Bold
WHITE='#ffffff'
GREEN='#67c048'
TEAL='#2fb39a'
GREY='#7d8c91'

# Everything is drawn four times larger and scaled down, which gives smooth edges.
draw() { # <file> <width> <height> <draw arguments...>
  local file=$1 w=$2 h=$3
  shift 3
  convert -size $((w * 4))x$((h * 4)) xc:none "$@" -filter Box -resize ${w}x${h}! -strip "PNG32:$file"
}

# Logo shown on the empty player page, 260 x 120: a large rounded mark with a
# play triangle over a film strip, and the program's name below it.
draw /tmp/vantro_player_mark.png 72 72 -fill "$TEAL" -draw "roundrectangle 0,0 287,287 56,56" \
  -fill '#0f5c50' -draw "rectangle 0,40 287,64" -draw "rectangle 0,224 287,248" \
  -fill "$TEAL" -draw "rectangle 20,44 44,60" -draw "rectangle 76,44 100,60" -draw "rectangle 132,44 156,60" \
  -draw "rectangle 188,44 212,60" -draw "rectangle 244,44 268,60" \
  -draw "rectangle 20,228 44,244" -draw "rectangle 76,228 100,244" -draw "rectangle 132,228 156,244" \
  -draw "rectangle 188,228 212,244" -draw "rectangle 244,228 268,244" \
  -fill "$WHITE" -draw "polygon 110,92 110,196 196,144"
convert -size 260x120 xc:none /tmp/vantro_player_mark.png -geometry +94+4 -composite \
  -font "$FONT" -pointsize 22 -fill "$WHITE" -gravity north -annotate +0+84 'Vantro' -strip PNG32:player_logo.png
rm -f /tmp/vantro_player_mark.png

# Play list handle, 22 x 80: a dark tab with an arrow pointing where the list goes.
tab() { # <file> <arrow polyline>
  draw "$1" 22 80 -fill 'rgba(0,33,38,0.85)' -draw "roundrectangle 0,0 95,319 24,24" \
    -fill "$GREEN" -draw "rectangle 80,0 87,319" \
    -stroke "$WHITE" -strokewidth 7 -fill none -draw "polyline $2"
}
tab player_list_hide_button.png "30,128 54,160 30,192"
tab player_list_show_button.png "54,128 30,160 54,192"

# Tree branch markers, 12 x 12: a closed class points right, an open one down.
draw ico_tree_unselect.png 12 12 -fill "$GREY" -draw "polygon 14,8 14,40 38,24"
draw ico_tree_selected.png 12 12 -fill "$GREEN" -draw "polygon 8,14 40,14 24,38"

# Return button icon, 16 x 16: a green arrow down onto a tray.
draw ico_download.png 16 16 -stroke "$GREEN" -strokewidth 7 -fill none \
  -draw "line 32,6 32,40" -draw "polyline 18,28 32,42 46,28" -draw "polyline 8,44 8,56 56,56 56,44"
