#!/usr/bin/env bash
# Draws the flat pictures of the main window, its system menu and the settings
# dialog into resources/image/. The PNGs are committed; run this again only to
# change the artwork. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../../resources/image"

FONT=DejaVu-Sans-Bold
WHITE='#ffffff'
GREEN='#67c048'
TEAL='#2fb39a'

# Everything is drawn four times larger and scaled down, which gives smooth edges.
draw() { # <file> <width> <height> <draw arguments...>
  local file=$1 w=$2 h=$3
  shift 3
  convert -size $((w * 4))x$((h * 4)) xc:none "$@" -filter Box -resize ${w}x${h}! -strip "PNG32:$file"
}

# Program mark: a rounded teal square with a white play triangle.
mark() { # <file> <size>
  draw "$1" "$2" "$2" -fill "$TEAL" -draw "roundrectangle 0,0 $(($2 * 4 - 1)),$(($2 * 4 - 1)) $(($2)),$(($2))" \
    -fill "$WHITE" -draw "polygon $(($2 * 4 * 36 / 100)),$(($2 * 4 * 26 / 100)) $(($2 * 4 * 36 / 100)),$(($2 * 4 * 74 / 100)) $(($2 * 4 * 76 / 100)),$(($2 * 4 / 2))"
}

mark vantro_logo16.png 16
mark vantro_logo32.png 32

# Horizontal logo of the caption bar: the mark and the name, 124 x 30.
mark /tmp/vantro_mark24.png 24
convert -size 124x30 xc:none /tmp/vantro_mark24.png -geometry +2+3 -composite \
  -font "$FONT" -pointsize 17 -fill "$WHITE" -annotate +32+21 'Vantro' -strip PNG32:logo_hor.png
rm -f /tmp/vantro_mark24.png

# Caption buttons, 20 x 20, white strokes.
STROKE=(-stroke "$WHITE" -strokewidth 7 -fill none)
draw ico_bar_arrow.png 20 20 "${STROKE[@]}" -draw "polyline 20,30 40,50 60,30"
draw ico_bar_min.png 20 20 "${STROKE[@]}" -draw "line 18,52 62,52"
draw ico_bar_max.png 20 20 "${STROKE[@]}" -draw "rectangle 18,18 62,62"
draw ico_bar_restore.png 20 20 "${STROKE[@]}" -draw "rectangle 16,30 50,64" -draw "polyline 30,30 30,16 64,16 64,50 50,50"
draw ico_bar_close.png 20 20 "${STROKE[@]}" -draw "line 20,20 60,60" -draw "line 60,20 20,60"

# Page-switch icons, 22 x 22.
# Lessons: an open book.
draw ico_bar_kejianku.png 22 22 -stroke "$WHITE" -strokewidth 6 -fill none \
  -draw "polygon 8,20 44,28 44,76 8,68" -draw "polygon 80,20 44,28 44,76 80,68"
# Player: a circle with a play triangle.
draw ico_bar_bofangqi.png 22 22 -stroke "$WHITE" -strokewidth 6 -fill none -draw "circle 44,44 44,8" \
  -stroke none -fill "$WHITE" -draw "polygon 34,28 34,60 62,44"
# Student centre: head and shoulders.
draw ico_bar_xueyuanzhongxin.png 22 22 -fill "$WHITE" -draw "circle 44,28 44,12" \
  -draw "path 'M 10,82 C 10,54 78,54 78,82 Z'"

# Menu: exit icon (a door with an arrow) and the menu background.
draw ico_exit.png 16 16 -stroke '#2c8ec5' -strokewidth 6 -fill none \
  -draw "polyline 36,8 8,8 8,56 36,56" -draw "line 22,32 58,32" -draw "polyline 46,20 58,32 46,44"
# The menu background repeats vertically: a light body with a soft column for the icons.
convert -size 400x4 xc:'#f7f9fa' -fill '#e6eef2' -draw "rectangle 0,0 31,3" -fill '#d4e0e6' -draw "line 32,0 32,3" \
  -strip PNG32:menu_bg.png

# Settings dialog: close button, check boxes and radio buttons.
draw ico_settings_close.png 16 16 -stroke '#888888' -strokewidth 6 -fill none -draw "line 12,12 52,52" -draw "line 52,12 12,52"
draw ico_settings_checked.png 14 14 -fill "$GREEN" -draw "roundrectangle 0,0 55,55 8,8" \
  -stroke "$WHITE" -strokewidth 7 -fill none -draw "polyline 12,28 24,40 44,16"
draw ico_settings_uncheck.png 14 14 -fill "$WHITE" -stroke '#aaaaaa' -strokewidth 4 -draw "roundrectangle 2,2 53,53 8,8"
draw ico_settings_radio_checked.png 14 14 -fill "$WHITE" -stroke "$GREEN" -strokewidth 4 -draw "circle 28,28 28,2" \
  -stroke none -fill "$GREEN" -draw "circle 28,28 28,14"
draw ico_settings_radio_uncheck.png 14 14 -fill "$WHITE" -stroke '#aaaaaa' -strokewidth 4 -draw "circle 28,28 28,2"

echo "drawn into $PWD"
