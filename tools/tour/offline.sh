# Tour step of the offline readiness view (sourced by tools/demo.sh): after
# the downloads, one finished lesson's file gets one byte changed behind the
# client's back; the download page's "离线可用" tab checks every finished
# lesson against its seed, says in one sentence what will play offline and
# lists the damaged lesson with its remedy. The remedy is taken ("重新下载"),
# so the lessons the later steps play are whole again, and a second check
# finds everything ready. The page goes back to its "本地课程" tab.

# Layout, relative to the main window (1224 x 730). The readiness tab sits
# right of "下载列表" in the download page's tab bar; the page comes back
# from tour_downloads with the lesson directory shown.
OFFLINE_TAB=(700 128)                # "离线可用", lesson directory shown
OFFLINE_FIRST_REMEDY=(1150 306)      # "重新下载" of the first listed problem
OFFLINE_CHECK_AGAIN=(1160 699)       # "重新检查"
OFFLINE_TAB_ALL_NO_DIR=(80 128)      # "本地课程（n）" while the readiness tab hides the directory
# A lesson of the downloaded class that the later steps do not play first
# (they start with the class's first lessons); another finished one of the
# class is taken when it is not there.
OFFLINE_DAMAGED_VIDEO=10012

offline_sql() {
  local database
  database=$(downloads_database) || return 1
  sqlite3 -readonly -cmd '.timeout 3000' "$database" "$1" 2>/dev/null
}

offline_status() {
  offline_sql "select status || ' ' || ifnull(pause, '') from VideoList where id = '$1'"
}

offline_wait_status() {
  local video=$1 wanted=$2 seconds=$3 i
  for ((i = 0; i < seconds * 2; i++)); do
    [[ "$(offline_status "$video")" == $wanted* ]] && return 0
    sleep 0.5
  done
  return 1
}

# The lesson's file under the student's home (the client's video folder is there).
offline_video_file() {
  local relative
  relative=$(offline_sql "select videopath from VideoList where id = '$1'")
  [ -n "$relative" ] || return 1
  find "$HOME" "$RUN_DIR" -type f -path "*/$relative" 2>/dev/null | head -n 1
}

# Changes the byte in the middle of the file, in place.
offline_flip_byte() {
  local file=$1 size at byte
  size=$(stat -c %s "$file")
  at=$((size / 2))
  byte=$(od -An -tu1 -j "$at" -N1 "$file" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte ^ 0x5a) & 255)))" |
    dd of="$file" bs=1 seek="$at" count=1 conv=notrunc status=none
}

# The check's sentence, as the client logs it at the end of every check.
offline_sentences() {
  grep -c 'offline readiness: .*可离线观看' "$RUN_DIR/client.log" 2>/dev/null || true
}

offline_last_sentence() {
  grep -o '全部.*\|[0-9]* 个课程中.*' <(grep 'offline readiness: .*可离线观看' "$RUN_DIR/client.log") | tail -n 1
}

offline_wait_sentences() {
  local wanted=$1 seconds=$2 i
  for ((i = 0; i < seconds * 2; i++)); do
    [ "$(offline_sentences)" -ge "$wanted" ] && return 0
    sleep 0.5
  done
  return 1
}

tour_offline() {
  local main video file before after
  main=$(main_window)
  video=$OFFLINE_DAMAGED_VIDEO
  [ "$(offline_sql "select status from VideoList where id = '$video'")" = 6 ] ||
    video=$(offline_sql "select id from VideoList where status = 6 and classid in
      (select id from ClassList where parentid = '$DOWNLOADS_CLASS') order by id desc limit 1")
  [ -n "$video" ] || fail "offline: no finished lesson to damage"
  file=$(offline_video_file "$video") || true
  [ -n "$file" ] && [ -f "$file" ] || fail "offline: the file of lesson $video was not found"
  before=$(sha1sum "$file" | cut -d' ' -f1)
  offline_flip_byte "$file"
  after=$(sha1sum "$file" | cut -d' ' -f1)
  [ "$before" != "$after" ] || fail "offline: the file of lesson $video did not change"
  log "offline: one byte of lesson $video changed ($(basename "$file"))"

  click_at "$main" "${MAIN_USER[@]}"
  click_at "$main" "${DOWNLOADS_USER_TAB[@]}"
  sleep 1
  shot offline-download-page
  local sentences
  sentences=$(offline_sentences)
  click_at "$main" "${OFFLINE_TAB[@]}"
  # The check hands a damaged lesson back to the queue as a paused download.
  offline_wait_status "$video" "4 true" 120 || {
    shot offline-readiness-unexpected
    fail "offline: the readiness check did not find lesson $video damaged"
  }
  offline_wait_sentences $((sentences + 1)) 60 || fail "offline: the readiness check did not end"
  sleep 1
  log "offline: $(offline_last_sentence)"
  shot offline-readiness-damaged

  # The remedy: fetched again (only the damaged piece), whole once more.
  click_at "$main" "${OFFLINE_FIRST_REMEDY[@]}"
  offline_wait_status "$video" "6" 120 || {
    shot offline-redownload-unexpected
    fail "offline: lesson $video was not downloaded again"
  }
  [ "$(sha1sum "$file" | cut -d' ' -f1)" = "$before" ] || fail "offline: lesson $video is not whole after downloading it again"
  log "offline: lesson $video downloaded again and whole"
  click_at "$main" "${OFFLINE_CHECK_AGAIN[@]}"
  offline_wait_sentences $((sentences + 2)) 60 || fail "offline: the second readiness check did not end"
  sleep 1
  log "offline: $(offline_last_sentence)"
  [[ "$(offline_last_sentence)" == *全部* ]] || fail "offline: not every lesson is ready after the remedy"
  shot offline-readiness-all-ready

  # The download page as tour_downloads left it: all lessons, the lesson
  # directory shown (the player step clicks on its tabs).
  click_at "$main" "${OFFLINE_TAB_ALL_NO_DIR[@]}"
  sleep 1
  click_at "$main" "${MAIN_LESSONS[@]}"
}
