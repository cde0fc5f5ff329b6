# Tour step of a lesson watched while it downloads (sourced by tools/demo.sh):
# "播放" in the catalogue on a lesson nothing of which is on disk, while the
# school's files come slowly. The player shows the buffering state, then the
# picture with the downloaded parts as a lighter strip under the progress
# line; a seek forward goes to a part that is not there yet. Then the files
# come at full speed again and every lesson queued on the way (the lessons
# fetched ahead of the one played as well) finishes, so that the catalogue's
# buttons are as the next steps expect them.

# The first chapter's fourth lesson: the first play fetched the two after the
# first lesson ahead, so this one has nothing on disk yet.
STREAMING_VIDEO=10004
STREAMING_ROW_Y=$((FIRST_PLAY_ROW_Y + 3 * DOWNLOADS_CATALOGUE_ROW))
STREAMING_RATE=8000 # bytes per second

# True once the client's log has the line since line $1.
streaming_logged_since() {
  local from=$1 pattern=$2
  tail -n +"$((from + 1))" "$RUN_DIR/client.log" 2>/dev/null | grep -qE "$pattern"
}

streaming_unfinished() {
  local database
  database=$(downloads_database) || { echo 0; return; }
  sqlite3 -readonly -cmd '.timeout 3000' "$database" "select count(*) from VideoList where status != 6" \
    2>/dev/null || echo 0
}

tour_streaming() {
  local main x i from
  main=$(main_window)
  downloads_database >/dev/null || fail "streaming: no student database"
  if downloads_video_finished "$STREAMING_VIDEO"; then
    fail "streaming: lesson $STREAMING_VIDEO is downloaded already"
  fi
  curl -fsS -o /dev/null "${SERVER_BASE}control/files?rate=$STREAMING_RATE" ||
    fail "streaming: the demo server did not take the rate"
  click_at "$main" "${MAIN_LESSONS[@]}"
  sleep 1
  x=$(orange_button_x "$main" "$STREAMING_ROW_Y") || {
    shot streaming-no-button
    fail "streaming: no \"播放\" button in the catalogue's row of lesson $STREAMING_VIDEO"
  }
  from=$(wc -l <"$RUN_DIR/client.log" 2>/dev/null || echo 0)
  log "streaming: \"播放\" of lesson $STREAMING_VIDEO, nothing downloaded, the school's files at $STREAMING_RATE bytes/s"
  click_at "$main" "$x" "$STREAMING_ROW_Y"
  sleep 1.5
  shot streaming-buffering
  # The catalogue page asks for its lessons' states before the click's play
  # reaches the client; on a busy machine that takes longer than the shot.
  for ((i = 0; i < 20; i++)); do
    streaming_logged_since "$from" "LessonStreams: watching \"$STREAMING_VIDEO\" while it downloads" && break
    sleep 0.5
  done
  streaming_logged_since "$from" "LessonStreams: watching \"$STREAMING_VIDEO\" while it downloads" ||
    fail "streaming: lesson $STREAMING_VIDEO was not played while it downloads"
  for ((i = 0; i < 120; i++)); do
    streaming_logged_since "$from" 'js_playstart' && break
    sleep 0.5
  done
  streaming_logged_since "$from" 'js_playstart' || {
    shot streaming-no-picture
    fail "streaming: no picture within a minute"
  }
  check_no_error streaming
  sleep 2
  shot streaming-playing-strip
  downloads_video_finished "$STREAMING_VIDEO" && log "streaming: the lesson was complete before the strip was shown"

  log "streaming: a seek forward, to a part not downloaded yet"
  seek_on_progress_line 75
  sleep 1
  shot streaming-seek-forward
  for ((i = 0; i < 60; i++)); do
    streaming_logged_since "$from" 'StreamedPlayback: .* nothing arrived' && fail "streaming: the stream stalled"
    downloads_video_finished "$STREAMING_VIDEO" && break
    sleep 0.5
  done
  shot streaming-after-seek
  check_no_error streaming

  log "streaming: the school's files come at full speed again"
  curl -fsS -o /dev/null "${SERVER_BASE}control/files?rate=0" ||
    fail "streaming: the demo server did not lift the rate"
  for ((i = 0; i < 120; i++)); do
    [ "$(streaming_unfinished)" = 0 ] && break
    sleep 0.5
  done
  downloads_video_finished "$STREAMING_VIDEO" || fail "streaming: lesson $STREAMING_VIDEO did not finish downloading"
  [ "$(streaming_unfinished)" = 0 ] || log "streaming: $(streaming_unfinished) lessons still downloading"
  shot streaming-finished
  check_no_error streaming
  click_at "$(main_window)" "${MAIN_LESSONS[@]}"
}
