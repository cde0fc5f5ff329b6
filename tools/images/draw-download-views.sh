#!/usr/bin/env bash
# Draws the pictures of the download page, the lesson directory and the
# download table into resources/image/. The PNGs are committed; run this again
# only to change the artwork. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../../resources/image"

WHITE='#ffffff'
GREEN='#67c048'
DARKGREEN='#0e9d5d'
ORANGE='#ff8a00'
GREY='#999999'
LINE='#c8ccce'

# Everything is drawn four times larger and scaled down, which gives smooth edges.
draw() { # <file> <width> <height> <draw arguments...>
  local file=$1 w=$2 h=$3
  shift 3
  convert -size $((w * 4))x$((h * 4)) xc:none "$@" -filter Box -resize ${w}x${h}! -strip "PNG32:$file"
}

# Action buttons of the download page, 16 x 16, green.
# Open folder: a folder with its lid lifted.
draw ico_download_folder.png 16 16 -fill "$DARKGREEN" \
  -draw "polygon 4,12 24,12 30,20 60,20 60,54 4,54" -fill "$WHITE" -draw "polygon 12,30 62,30 54,54 4,54" \
  -fill "$DARKGREEN" -draw "polygon 16,34 58,34 52,50 10,50"
# Download settings: a cog.
draw ico_download_settings.png 16 16 -fill "$DARKGREEN" \
  -draw "circle 32,32 32,10" \
  -draw "rectangle 27,2 37,62" -draw "rectangle 2,27 62,37" \
  -draw "polygon 9,16 16,9 55,48 48,55" -draw "polygon 48,9 55,16 16,55 9,48" \
  -fill none -stroke none -fill '#ffffff' -draw "circle 32,32 32,23"

# Lesson menu button of the directory: three stacked books, 16 x 16, black.
draw ico_other_lessons.png 16 16 -fill '#000000' \
  -draw "roundrectangle 6,6 58,18 3,3" -draw "roundrectangle 6,26 58,38 3,3" -draw "roundrectangle 6,46 58,58 3,3"

# Batch buttons of the download list, 16 x 16, white on the coloured button.
draw button_start.png 16 16 -fill "$WHITE" -draw "polygon 16,8 16,56 56,32"
draw button_pause.png 16 16 -fill "$WHITE" -draw "rectangle 14,8 26,56" -draw "rectangle 38,8 50,56"

# Divider between the table's header sections: a 1-pixel line, 2 x 20.
convert -size 2x20 xc:none -fill "$LINE" -draw "line 0,3 0,16" -strip PNG32:header_view_split.png

# Play button of a finished video: a green disc with a white triangle, 20 x 20.
draw ico_table_play.png 20 20 -fill "$GREEN" -draw "circle 40,40 40,4" \
  -fill "$WHITE" -draw "polygon 31,24 31,56 58,40"
# A finished video's delete button at rest: a green tick in a ring, 20 x 20.
draw ico_download_finish.png 20 20 -stroke "$GREEN" -strokewidth 6 -fill none -draw "circle 40,40 40,7" \
  -draw "polyline 22,41 35,54 59,28"

# Speed mark before the download rate: a downward arrow, 12 x 12, orange.
draw ico_speed.png 12 12 -fill "$ORANGE" -draw "rectangle 18,2 30,26" -draw "polygon 6,24 42,24 24,46"

# Class header icon: an open book on an orange tile, 24 x 24.
draw ico_table_class.png 24 24 -fill "$ORANGE" -draw "roundrectangle 0,0 95,95 16,16" \
  -fill "$WHITE" -draw "polygon 14,28 46,34 46,76 14,70" -draw "polygon 82,28 50,34 50,76 82,70"

# Tree connectors in front of a video row, 24 x 32: middle (├) and last (└).
convert -size 24x32 xc:none -stroke "$LINE" -strokewidth 1 -draw "line 11,0 11,31" -draw "line 11,16 20,16" \
  -fill "$GREY" -stroke none -draw "circle 21,16 22,16" -strip PNG32:ico_table_item.png
convert -size 24x32 xc:none -stroke "$LINE" -strokewidth 1 -draw "line 11,0 11,16" -draw "line 11,16 20,16" \
  -fill "$GREY" -stroke none -draw "circle 21,16 22,16" -strip PNG32:ico_table_last_item.png
