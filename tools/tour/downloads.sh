# Tour step of the user centre's download views (sourced by tools/demo.sh):
# the physiology lessons are queued from the catalogue while the school's
# files come slowly, so the download list shows live progress and speed; once
# they are all in, the downloaded tab lists them under their class, the
# lesson directory picks the class, and its videos are paged ten at a time.

# Layout, relative to the main window (1224 x 730), read off the forms and
# checked on screenshots.
DOWNLOADS_USER_TAB=(222 76)          # "下载列表" in the user centre's tab bar
# The download page's tabs move left when the lesson directory is hidden,
# which it is on the download list.
DOWNLOADS_TAB_ALL=(315 128)          # "本地课程（n）", directory shown
DOWNLOADS_TAB_LIST=(575 128)         # "下载列表（n）", directory shown
DOWNLOADS_TAB_FINISH_NO_DIR=(219 128) # "已下载（n）", directory hidden
DOWNLOADS_DIR_FIRST_CLASS=(48 269)   # the first class button of the lesson directory
# The catalogue's "下载" buttons: the first video of the first class, the
# distance between rows, and the left edge of the button (plain green there,
# the text sits in the middle).
DOWNLOADS_CATALOGUE_FIRST=(1026 319)
DOWNLOADS_CATALOGUE_ROW=41
DOWNLOADS_CATALOGUE_BUTTON_EDGE=1006
# One wheel step scrolls the catalogue 60 pixels; five steps bring the second
# chapter's rows to these places, five more the rest of it and the third's.
DOWNLOADS_SCROLL_STEPS=5
DOWNLOADS_SECOND_CHAPTER_FIRST=432
DOWNLOADS_THIRD_PART_FIRST=419       # the second chapter's eighth row after ten steps
DOWNLOADS_CHAPTER_GAP=44             # extra room between two chapters
# The class whose videos are fetched: "生理学" of the demo school, 27 videos.
DOWNLOADS_CLASS=1111
DOWNLOADS_RATE=8000                  # bytes per second while the list is shown

downloads_database() {
  local file
  for file in "$VANTRO_DATA_DIR"/*.db; do
    sqlite3 -readonly "$file" "select 1 from sqlite_master where name = 'VideoList'" 2>/dev/null |
      grep -q 1 && { echo "$file"; return 0; }
  done
  return 1
}

# Counts the fetched class's videos in the student's list matching a condition.
downloads_count() {
  local database
  database=$(downloads_database) || { echo 0; return; }
  sqlite3 -readonly -cmd '.timeout 3000' "$database" \
    "select count(*) from VideoList where classid in (select id from ClassList where parentid = '$DOWNLOADS_CLASS') $1" \
    2>/dev/null || echo 0
}

# Polls until the count reaches at least the wanted number; false after the time-out.
downloads_wait_count() {
  local condition=$1 wanted=$2 seconds=$3 i
  for ((i = 0; i < seconds * 2; i++)); do
    [ "$(downloads_count "$condition")" -ge "$wanted" ] && return 0
    sleep 0.5
  done
  return 1
}

# Counts the videos clicked in the catalogue so far that are in the student's
# list. A video waiting for a free slot has no class yet: its record is
# fetched when its download starts.
downloads_count_clicked() {
  local database ids="" video
  database=$(downloads_database) || { echo 0; return; }
  for ((video = DOWNLOADS_FIRST_VIDEO; video < downloads_next_video; video++)); do
    ids+="${ids:+,}'$video'"
  done
  [ -n "$ids" ] || { echo 0; return; }
  sqlite3 -readonly -cmd '.timeout 3000' "$database" "select count(*) from VideoList where id in ($ids)" \
    2>/dev/null || echo 0
}

downloads_wait_clicked() {
  local wanted=$1 seconds=$2 i
  for ((i = 0; i < seconds * 2; i++)); do
    [ "$(downloads_count_clicked)" -ge "$wanted" ] && return 0
    sleep 0.5
  done
  return 1
}

# The colour (RRGGBB) of one pixel of the main window.
downloads_pixel() {
  local window=$1 x=$2 y=$3 WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "1x1+$((X + x))+$((Y + y))" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1
}

# Clicks the catalogue's "下载" button at this height, after checking that a
# green button is really there.
# The demo school numbers the class's videos from this id in catalogue order.
DOWNLOADS_FIRST_VIDEO=10001
downloads_next_video=$DOWNLOADS_FIRST_VIDEO

# True when the video is already downloaded (the catalogue step may have
# fetched it): its button would fetch it again.
downloads_video_finished() {
  local database
  database=$(downloads_database) || return 1
  [ "$(sqlite3 -readonly -cmd '.timeout 3000' "$database" \
    "select count(*) from VideoList where id = '$1' and status = 6" 2>/dev/null)" = 1 ]
}

downloads_click_catalogue_row() {
  local main=$1 y=$2 colour video=$downloads_next_video
  downloads_next_video=$((downloads_next_video + 1))
  downloads_video_finished "$video" && return 0
  colour=$(downloads_pixel "$main" "$DOWNLOADS_CATALOGUE_BUTTON_EDGE" "$y")
  if ! downloads_is_button_green "$colour"; then
    # A file handed over on the loopback port (another client or a test on
    # this machine) brings the player forward; the catalogue keeps its place.
    log "downloads: the catalogue was not in front (#$colour); back to it"
    click_at "$main" "${MAIN_LESSONS[@]}"
    sleep 1
    colour=$(downloads_pixel "$main" "$DOWNLOADS_CATALOGUE_BUTTON_EDGE" "$y")
  fi
  if ! downloads_is_button_green "$colour"; then
    shot downloads-catalogue-unexpected
    fail "no download button in the catalogue at ($DOWNLOADS_CATALOGUE_BUTTON_EDGE, $y): colour #$colour"
  fi
  click_at "$main" "${DOWNLOADS_CATALOGUE_FIRST[0]}" "$y"
}

downloads_is_button_green() {
  local colour=$1
  [ ${#colour} = 6 ] || return 1
  local red=$((16#${colour:0:2})) green=$((16#${colour:2:2}))
  [ "$green" -ge 120 ] && [ "$red" -le 80 ]
}

downloads_scroll_catalogue() {
  local main=$1 WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove --sync $((X + 600)) $((Y + 500))
  xdotool click --repeat "$DOWNLOADS_SCROLL_STEPS" --delay 150 5
  sleep 1
}

# Clicks the page button right of the current one in the download table's
# pager, found by its colours: the current page is green, the others dark.
downloads_next_page_button() {
  local main=$1 left=244 top=340 WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  eval "$(xdotool getwindowgeometry --shell "$main")"
  local pixels row target
  pixels=$(import -window root -crop "$((1224 - left))x$((730 - top))+$((X + left))+$((Y + top))" -depth 8 txt:- 2>/dev/null)
  # The middle of the pager: the rows holding the other pages' dark (the
  # green also fills the progress bars).
  row=$(awk -F'[,:]' '/#32373A/ { print $2 }' <<<"$pixels" | sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)] }')
  [ -n "$row" ] || return 1
  # Along that row: the first dark run starting right of the green run.
  target=$(awk -F'[,:]' -v row="$row" '$2 == row {
      colour = ($0 ~ /#67C048/) ? "g" : (($0 ~ /#32373A/) ? "d" : "o")
      if (colour == "g") seen_green = 1
      if (seen_green && colour != "g" && !left_green) left_green = 1
      if (left_green && colour == "d" && start == "") start = $1
      if (start != "" && colour != "d") { print int((start + $1) / 2); exit }
    }' <<<"$pixels")
  [ -n "$target" ] || return 1
  click_at "$main" $((left + target)) $((top + row))
}

tour_downloads() {
  local main i total
  main=$(main_window)
  downloads_database >/dev/null || fail "the student's database was not found in $VANTRO_DATA_DIR"

  log "downloads: the school's files come slowly for a while"
  curl -fsS -o /dev/null "${SERVER_BASE}control/files?rate=$DOWNLOADS_RATE" ||
    fail "the demo server did not take the download rate"

  click_at "$main" "${MAIN_LESSONS[@]}"
  sleep 2
  for ((i = 0; i < 9; i++)); do
    downloads_click_catalogue_row "$main" $((DOWNLOADS_CATALOGUE_FIRST[1] + DOWNLOADS_CATALOGUE_ROW * i))
  done
  downloads_scroll_catalogue "$main"
  for ((i = 0; i < 7; i++)); do
    downloads_click_catalogue_row "$main" $((DOWNLOADS_SECOND_CHAPTER_FIRST + DOWNLOADS_CATALOGUE_ROW * i))
  done
  downloads_scroll_catalogue "$main"
  # The second chapter's last two rows, then the third chapter's first four.
  for ((i = 0; i < 2; i++)); do
    downloads_click_catalogue_row "$main" $((DOWNLOADS_THIRD_PART_FIRST + DOWNLOADS_CATALOGUE_ROW * i))
  done
  for ((i = 0; i < 4; i++)); do
    downloads_click_catalogue_row "$main" \
      $((DOWNLOADS_THIRD_PART_FIRST + DOWNLOADS_CATALOGUE_ROW * (2 + i) + DOWNLOADS_CHAPTER_GAP))
  done
  shot downloads-catalogue-queued
  total=22
  downloads_wait_clicked "$total" 30 ||
    fail "only $(downloads_count_clicked) of the $total videos queued from the catalogue reached the student's list"

  click_at "$main" "${MAIN_USER[@]}"
  click_at "$main" "${DOWNLOADS_USER_TAB[@]}"
  click_at "$main" "${DOWNLOADS_TAB_LIST[@]}"
  downloads_wait_count "and status in (4, 6)" 1 60 || fail "no download started"
  downloads_wait_count "and status = 4" 1 20 || log "downloads: no transfer is running any more"
  # The speed is measured over the last second or two.
  sleep 1.5
  shot downloads-list-progress

  log "downloads: full speed until every video is in"
  curl -fsS -o /dev/null "${SERVER_BASE}control/clear" || fail "the demo server did not lift the download rate"
  downloads_wait_count "and status = 6" "$total" 180 ||
    fail "only $(downloads_count "and status = 6") of $total videos finished downloading"
  sleep 1
  shot downloads-list-empty
  click_at "$main" "${DOWNLOADS_TAB_FINISH_NO_DIR[@]}"
  sleep 1
  shot downloads-finished

  click_at "$main" "${DOWNLOADS_TAB_ALL[@]}"
  click_at "$main" "${DOWNLOADS_DIR_FIRST_CLASS[@]}"
  sleep 1
  shot downloads-class-page-1
  if ! downloads_next_page_button "$main"; then
    # A file handed over on the loopback port may have brought the player forward.
    log "downloads: no pager in front; back to the user centre's class"
    click_at "$main" "${MAIN_USER[@]}"
    click_at "$main" "${DOWNLOADS_DIR_FIRST_CLASS[@]}"
    sleep 1
    shot downloads-class-page-1-again
    downloads_next_page_button "$main" || fail "the download table shows no pager with a second page"
  fi
  sleep 1
  shot downloads-class-page-2

  click_at "$main" "${MAIN_LESSONS[@]}"
}
