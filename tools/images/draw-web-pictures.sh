#!/usr/bin/env bash
# Draws the pictures of the user centre's tab bar and of the embedded offline
# page into resources/image/. The PNGs are committed; run this again only to
# change the artwork. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../../resources/image"

GREEN='#67c048'
GRAY='#999999'
DIM='#666666'
ORANGE='#ff8400'
RED='#f86e74'

# Everything is drawn four times larger and scaled down, which gives smooth edges.
draw() { # <file> <width> <height> <draw arguments...>
  local file=$1 w=$2 h=$3
  shift 3
  convert -size $((w * 4))x$((h * 4)) xc:none "$@" -filter Box -resize ${w}x${h}! -strip "PNG32:$file"
}

# Tab icons, 20 x 20 (80 x 80 drawn), one green (selected) and one gray each.
tab_icons() { # <colour name> <colour>
  local name=$1 c=$2
  # Personal information: head and shoulders.
  draw ico_tab_${name}_user.png 20 20 -fill "$c" -draw "circle 40,26 40,10" \
    -draw "path 'M 8,76 C 8,46 72,46 72,76 Z'"
  # Download list: an arrow into a tray.
  draw ico_tab_${name}_download.png 20 20 -fill "$c" -draw "rectangle 33,6 47,40" \
    -draw "polygon 18,36 62,36 40,60" -stroke "$c" -strokewidth 8 -fill none \
    -draw "polyline 8,54 8,72 72,72 72,54"
  # Notices: a loudspeaker with two sound waves.
  draw ico_tab_${name}_speaker.png 20 20 -fill "$c" -draw "polygon 6,28 20,28 44,10 44,70 20,52 6,52" \
    -stroke "$c" -strokewidth 6 -fill none -draw "arc 40,24 64,56 -60,60" -draw "arc 44,12 76,68 -60,60"
  # Watch history: a clock face.
  draw ico_tab_${name}_clock.png 20 20 -stroke "$c" -strokewidth 8 -fill none -draw "circle 40,40 40,8" \
    -draw "polyline 40,20 40,42 56,52"
  # Notes: a pen, slanted, with its tip.
  draw ico_tab_${name}_pen.png 20 20 -fill "$c" -draw "polygon 54,6 74,26 30,70 10,50" \
    -draw "polygon 8,54 26,72 4,76"
}
tab_icons green "$GREEN"
tab_icons gray "$GRAY"

# The arrow under the selected tab: a small green triangle pointing at the page.
draw tab_arrow.png 14 7 -fill "$GREEN" -draw "polygon 0,28 56,28 28,0"

# The badge of the notices tab when there are unread notices: a red dot.
draw bg_new_msg.png 12 12 -fill "$RED" -draw "circle 24,24 24,4"

# Offline page: a globe whose link to the school is cut.
draw ico_unconnect.png 96 96 -stroke "$DIM" -strokewidth 14 -fill none \
  -draw "circle 192,192 192,40" -draw "ellipse 192,192 70,152 0,360" -draw "line 40,192 344,192" \
  -draw "arc 64,88 320,160 0,180" -draw "arc 64,224 320,296 180,360" \
  -stroke "$ORANGE" -strokewidth 22 -draw "line 64,328 328,64"
