# Tour step of the study tools (sourced by tools/demo.sh), after the player
# step: a lesson of the play list not watched yet plays from its start;
# Ctrl+B notes its current second with a typed line, Ctrl+[ and Ctrl+] set
# an A-B loop (kept for the lesson, then set to twice from the loop menu), a
# seek leaves a gap the coverage strip under the progress line shows dark,
# "从未看过的部分继续" jumps back into it and the lesson plays to its end, and
# "导出笔记" writes the class's notes through the save dialog into the run
# folder. The tour fails when the note, the loop or the coverage is not
# stored, or when the Markdown lacks the note's line.

# The line typed as the note: Chinese, quotes and an ASCII part, as a student
# writes it.
STUDY_NOTE_TEXT='ST段抬高 "V1-V4" 先看导联'
# The control bar's loop button, counted from the main window's right edge
# (the play list covers the last part of the window), 19 px above its
# bottom like the progress line.
STUDY_LOOP_BUTTON_FROM_RIGHT=281
# Rows of the play list's lessons.
PLAYLIST_ROW_HEIGHT=$((PLAYLIST_SECOND_VIDEO[1] - PLAYLIST_FIRST_VIDEO[1]))
# "导出笔记" in the play list window, from its bottom-right corner.
STUDY_EXPORT_FROM_RIGHT_BOTTOM=(45 32)

# The id of the lesson watched last (the one just started).
study_current_video() {
  local database
  database=$(downloads_database) || return 1
  sqlite3 -readonly -cmd '.timeout 3000' "$database" \
    "select id from VideoList order by watchtime desc limit 1" 2>/dev/null
}

# One value of the student's study tables, empty when there is none yet.
study_value() {
  local database
  database=$(downloads_database) || return 0
  sqlite3 -readonly -cmd '.timeout 3000' "$database" "$1" 2>/dev/null || true
}

# Polls a query until it gives a non-empty answer; false after the time-out.
study_wait_value() {
  local query=$1 seconds=$2 i value
  for ((i = 0; i < seconds * 2; i++)); do
    value=$(study_value "$query")
    [ -n "$value" ] && { echo "$value"; return 0; }
    sleep 0.5
  done
  return 1
}

# A screenshot of the control bar alone, three times as large, so the strip
# of three pixels under the progress line can be seen.
study_bar_shot() {
  local name=$1 main file WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  main=$(main_window)
  eval "$(xdotool getwindowgeometry --shell "$main")"
  shot_number=$((shot_number + 1))
  file=$(printf '%s/%02d-%s.png' "$SHOTS" "$shot_number" "$name")
  import -window root -crop "${WIDTH}x40+$X+$((Y + HEIGHT - 40))" -filter point -resize 300% "$file"
  echo "   screenshot $(basename "$file")"
}

# A hot key as a student presses it, to the main window: the player acts
# when the key goes up, with the modifiers still held then (xdotool's own
# "ctrl+b" lets go of Ctrl first, which is plain b).
study_key() {
  local combination=$1
  xdotool windowfocus --sync "$(main_window)" 2>/dev/null || true
  if [[ $combination == ctrl+* ]]; then
    xdotool keydown ctrl key --delay 80 "${combination#ctrl+}" keyup ctrl
  else
    xdotool key "$combination"
  fi
  sleep 0.4
}

study_click_loop_button() {
  local main WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  main=$(main_window)
  eval "$(xdotool getwindowgeometry --shell "$main")"
  click_at "$main" $((WIDTH - STUDY_LOOP_BUTTON_FROM_RIGHT)) $((HEIGHT - 19))
}

# The play list's row (0: the first lesson under the first class, the class
# watched last) of a downloaded lesson of that class not watched yet, the
# longest of the first nine; 0 when every one was watched.
study_unwatched_row() {
  local database class
  database=$(downloads_database) || { echo 0; return; }
  class=$(sqlite3 -readonly -cmd '.timeout 3000' "$database" \
    "select classid from VideoList order by watchtime desc limit 1" 2>/dev/null)
  sqlite3 -readonly -separator ' ' -cmd '.timeout 3000' "$database" \
    "select v.videotime, (select count(*) from WatchCoverage c where c.id = v.id) from VideoList v
     where v.classid = '$class' and v.status = 6 order by v.id limit 9" 2>/dev/null |
    awk 'BEGIN { best = 0; longest = -1 } $2 == 0 && $1 > longest { longest = $1; best = NR - 1 } END { print best }'
}

tour_study() {
  local main list video second loop ranges file stamp i row
  main=$(main_window)
  click_at "$main" "${MAIN_PLAYER[@]}"
  list=$(play_list_window) || fail "study: the play list is not shown"
  # A lesson not watched yet: what the strip shows is this step's doing.
  row=$(study_unwatched_row)
  double_click_at "$list" "${PLAYLIST_FIRST_VIDEO[0]}" $((PLAYLIST_FIRST_VIDEO[1] + row * PLAYLIST_ROW_HEIGHT))
  sleep 2
  check_no_error study-playing
  shots_of_moving_picture study-playing || fail "study: no moving picture after choosing the lesson in the play list"
  video=$(study_current_video) || fail "study: no lesson is being watched"
  log "study: lesson $video ($(study_value "select videotime from VideoList where id = '$video'") s, row $row of the play list), watched so far: \"$(study_value "select ranges from WatchCoverage where id = '$video'")\""

  # A note at the current second: the movie pauses while the line is typed.
  study_key ctrl+b
  wait_window_named '笔记' 10 >/dev/null || { shot study-no-note-dialog; fail "study: Ctrl+B opened no note dialog"; }
  xdotool type --delay 60 "$STUDY_NOTE_TEXT"
  sleep 0.3
  shot study-note-typing
  keys Return
  second=$(study_wait_value "select second from LessonNote where videoid = '$video' order by id desc limit 1" 10) ||
    fail "study: the note was not stored"
  log "study: note stored at second $second: $(study_value "select text from LessonNote where videoid = '$video' order by id desc limit 1")"
  sleep 1
  shot study-note-added
  check_no_error study-note

  # A passage on repeat: A now, B two seconds on; it loops until told otherwise.
  study_key ctrl+bracketleft
  sleep 2
  study_key ctrl+bracketright
  loop=$(study_wait_value "select a || '-' || b || ' x' || count from LessonLoop where videoid = '$video'" 10) ||
    { shot study-no-loop; fail "study: Ctrl+[ and Ctrl+] stored no loop"; }
  log "study: loop stored: $loop"
  sleep 1
  shot study-loop-set
  study_bar_shot study-loop-bar
  # Twice, from the loop button's menu; then the lesson goes on.
  study_click_loop_button
  sleep 0.5
  shot study-loop-menu
  keys Down Down Down Return
  loop=$(study_wait_value "select a || '-' || b || ' x' || count from LessonLoop where videoid = '$video' and count = 2" 10) ||
    { shot study-loop-count-not-kept; fail "study: \"循环2次\" was not kept"; }
  log "study: loop now $loop"

  # A jump ahead leaves a gap: paused, to four fifths, a moment of play.
  study_key space
  seek_on_progress_line 80
  study_key space
  sleep 1.5
  study_key space
  ranges=$(study_wait_value "select ranges from WatchCoverage where id = '$video' and ranges like '%,%'" 15) ||
    { shot study-no-coverage; fail "study: no coverage with a gap stored: $(study_value "select ranges from WatchCoverage where id = '$video'")"; }
  log "study: watched seconds stored: $ranges"
  sleep 0.5
  shot study-coverage
  study_bar_shot study-coverage-bar

  # Back into the gap from the loop menu's last entry, and on to the end.
  study_click_loop_button
  sleep 0.5
  keys Down Down Down Down Down Down Down Down Return
  study_key space
  sleep 2
  shot study-unwatched-part
  study_bar_shot study-unwatched-part-bar
  check_no_error study-unwatched

  # The class's notes as Markdown, through the save dialog.
  file=$RUN_DIR/study-notes.md
  list=$(play_list_window) || fail "study: the play list is gone"
  local WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  eval "$(xdotool getwindowgeometry --shell "$list")"
  click_at "$list" $((WIDTH - STUDY_EXPORT_FROM_RIGHT_BOTTOM[0])) $((HEIGHT - STUDY_EXPORT_FROM_RIGHT_BOTTOM[1]))
  wait_window_named '导出笔记' 10 >/dev/null || { shot study-no-save-dialog; fail "study: \"导出笔记\" opened no save dialog"; }
  sleep 0.5
  keys ctrl+a
  xdotool type --delay 20 "$file"
  sleep 0.3
  shot study-export-dialog
  keys Return
  for ((i = 0; i < 20; i++)); do
    [ -s "$file" ] && break
    sleep 0.5
  done
  [ -s "$file" ] || { shot study-export-missing; fail "study: no notes file at $file"; }
  sleep 0.5
  shot study-exported
  stamp=$(printf '%02d:%02d' $((second / 60)) $((second % 60)))
  log "study: exported notes:"
  sed 's/^/   | /' "$file"
  grep -qxF -- "- $stamp $STUDY_NOTE_TEXT" "$file" ||
    fail "study: the notes file lacks the line \"- $stamp $STUDY_NOTE_TEXT\""
  check_no_error study-exported

  # The lesson plays to its end: watched all through, as its history tile
  # will say.
  for ((i = 0; i < 60; i++)); do
    [ -n "$(study_value "select 1 from VideoList v where id = '$video' and playtime >= videotime - 2")" ] && break
    sleep 0.5
  done
  log "study: watched seconds of $video: $(study_value "select ranges from WatchCoverage where id = '$video'")"

  click_at "$(main_window)" "${MAIN_LESSONS[@]}"
}

# The id of a visible window with this exact title, whatever its size.
wait_window_named() {
  local title=$1 seconds=$2 i window
  for ((i = 0; i < seconds * 5; i++)); do
    window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.2
  done
  return 1
}
