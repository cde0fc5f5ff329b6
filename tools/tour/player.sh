# Tour steps of the player: the first play of all, from the catalogue's
# "播放" before the player tab was ever shown (tour_first_play); then the
# player page itself (tour_player): it plays a downloaded lesson, seeks, goes
# full screen and back, collapses and expands the play list and plays the next
# lesson. Two screenshots taken a moment apart must show a moving picture, or
# the tour fails.

# Places in the play list window (its own top-level window, titled "播放列表"),
# relative to its top-left corner: the handle, and the first and second video
# of the first (expanded) class under the caption.
PLAYLIST_HANDLE_X=11
PLAYLIST_FIRST_VIDEO=(110 76)
PLAYLIST_SECOND_VIDEO=(110 102)

play_list_window() {
  local window i
  for ((i = 0; i < 50; i++)); do
    window=$(xdotool search --onlyvisible --name '^播放列表$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.2
  done
  return 1
}

# Double-clicks at a point given relative to the window's top-left corner.
double_click_at() {
  local window=$1 x=$2 y=$3 WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
  [ -n "$X" ] || fail "window $window is gone"
  xdotool mousemove --sync $((X + x)) $((Y + y)) click --repeat 2 --delay 120 1
  sleep 0.5
}

seek_on_progress_line() {
  local percent=$1 main WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  main=$(main_window)
  eval "$(xdotool getwindowgeometry --shell "$main")"
  click_at "$main" $((192 + (WIDTH - 616) * percent / 100)) $((HEIGHT - 19))
}

click_play_list_handle() {
  local list WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  list=$(play_list_window) || fail "the play list is not shown"
  eval "$(xdotool getwindowgeometry --shell "$list")"
  click_at "$list" "$PLAYLIST_HANDLE_X" $((HEIGHT / 2))
}

# Two shots of the main window a moment apart; true when they differ.
shots_of_moving_picture() {
  local name=$1 main first second WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW="" differing
  main=$(main_window)
  eval "$(xdotool getwindowgeometry --shell "$main")"
  first=$RUN_DIR/${name}-a.png
  second=$RUN_DIR/${name}-b.png
  import -window root -crop "$((WIDTH - 300))x$((HEIGHT - 120))+$X+$((Y + 60))" "$first"
  sleep 1.5
  import -window root -crop "$((WIDTH - 300))x$((HEIGHT - 120))+$X+$((Y + 60))" "$second"
  differing=$(compare -metric AE "$first" "$second" null: 2>&1 || true)
  log "player: ${differing%% *} pixels changed in 1.5 s"
  shot "$name"
  [ "${differing%% *}" != "0" ]
}

# The download page as tour_downloads leaves it (all lessons of a class, the
# lesson directory shown): its "已下载" tab and the play button of the first row.
PLAYER_FROM_FINISHED_TAB=(444 128)
PLAYER_FIRST_ROW_PLAY=(1102 333)

# The catalogue's first lesson (downloaded by tour_web), its row's height, and
# the stretch of that row searched for the orange "播放" button.
FIRST_PLAY_VIDEO=10001
FIRST_PLAY_ROW_Y=319
FIRST_PLAY_SEARCH=(900 1224)

# The x (relative to the window) of the middle of the first orange run of
# pixels on the row; false when there is none.
orange_button_x() {
  local window=$1 y=$2 WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "$((FIRST_PLAY_SEARCH[1] - FIRST_PLAY_SEARCH[0]))x1+$((X + FIRST_PLAY_SEARCH[0]))+$((Y + y))" \
    -depth 8 txt:- 2>/dev/null | sed -n 's/^\([0-9]*\),.*#\([0-9A-Fa-f]\{6\}\).*/\1 \2/p' | awk -v base="${FIRST_PLAY_SEARCH[0]}" '
      function hex(text) { return index("0123456789ABCDEF", toupper(substr(text, 1, 1))) * 16 - 16 \
                                  + index("0123456789ABCDEF", toupper(substr(text, 2, 1))) - 1 }
      {
        r = hex(substr($2, 1, 2)); g = hex(substr($2, 3, 2)); b = hex(substr($2, 5, 2))
        if (r > 230 && g > 110 && g < 160 && b < 40) { if (!found) first = $1; found = 1; last = $1 }
        else if (found) exit
      }
      END { if (!found) exit 1; print base + int((first + last) / 2) }'
}

tour_first_play() {
  local main i x database
  main=$(main_window)
  click_at "$main" "${MAIN_LESSONS[@]}"
  for ((i = 0; i < 120; i++)); do
    downloads_video_finished "$FIRST_PLAY_VIDEO" && break
    sleep 0.5
  done
  downloads_video_finished "$FIRST_PLAY_VIDEO" || fail "first play: lesson $FIRST_PLAY_VIDEO was not downloaded"
  # The catalogue's status follows the download by itself; "播放" is there
  # all along.
  x=$(orange_button_x "$main" "$FIRST_PLAY_ROW_Y") || {
    shot first-play-no-button
    fail "first play: no \"播放\" button in the catalogue's first row"
  }
  log "first play: \"播放\" of the catalogue, the player tab never shown"
  click_at "$main" "$x" "$FIRST_PLAY_ROW_Y"
  sleep 4
  check_no_error first-play
  shots_of_moving_picture first-play-from-catalogue ||
    fail "first play: no moving picture after \"播放\" in the catalogue"
  check_no_error first-play
  # The place reached is stored while it plays.
  database=$(downloads_database) || fail "first play: no student database"
  for ((i = 0; i < 40; i++)); do
    [ "$(sqlite3 -readonly -cmd '.timeout 3000' "$database" \
      "select playtime from VideoList where id = '$FIRST_PLAY_VIDEO'" 2>/dev/null || echo 0)" -gt 3 ] && break
    sleep 0.5
  done
  log "first play: position stored: $(sqlite3 -readonly -cmd '.timeout 3000' "$database" \
    "select playtime from VideoList where id = '$FIRST_PLAY_VIDEO'" 2>/dev/null)"
  click_at "$(main_window)" "${MAIN_LESSONS[@]}"
}

tour_player() {
  local main list
  main=$(main_window)
  click_at "$main" "${MAIN_PLAYER[@]}"
  list=$(play_list_window) || fail "the play list did not appear beside the player"
  shot player-list
  # A student who has watched nothing yet starts from the downloaded lessons;
  # the play button switches to the player by itself.
  click_at "$main" "${MAIN_USER[@]}"
  click_at "$main" "${PLAYER_FROM_FINISHED_TAB[@]}"
  sleep 1
  shot player-downloaded-tab
  click_at "$main" "${PLAYER_FIRST_ROW_PLAY[@]}"
  sleep 4
  check_no_error player-playing
  shots_of_moving_picture player-playing || fail "player: no moving picture after \"观看\" in the downloaded tab"

  # Seek by a click on the control bar's progress line, 60 % along: the
  # line runs from 192 px to 424 px short of the window's right edge, 19 px
  # above its bottom. (A hot-key seek of 15 s from here could reach the end
  # of a short demo lesson, which then gives way to the next one.)
  seek_on_progress_line 60
  sleep 1
  shot player-after-seek

  # Full screen by double-clicking the picture, back with Esc.
  main=$(main_window)
  double_click_at "$main" 500 400
  sleep 2
  shot player-full-screen
  check_no_error player-full-screen
  keys Escape
  sleep 1.5
  shot player-back-from-full-screen

  click_play_list_handle
  shot player-list-collapsed
  click_play_list_handle
  shot player-list-expanded

  # The next lesson of the class, when one was downloaded too.
  list=$(play_list_window) || fail "the play list is gone"
  double_click_at "$list" "${PLAYLIST_SECOND_VIDEO[@]}"
  sleep 4
  check_no_error player-next-lesson
  shots_of_moving_picture player-next-lesson || fail "player: the picture stood still after choosing the next lesson"

  click_at "$(main_window)" "${MAIN_LESSONS[@]}"
}
