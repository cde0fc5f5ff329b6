#!/usr/bin/env bash
# The main job behind `./vantro.sh run`: starts the demo school server and the
# client against it.
#
#   tools/demo.sh <build dir>              with a display: the client for you to use
#                                          (log in as one of the students printed);
#                                          without one: the tour below
#   tools/demo.sh <build dir> --tour       the tour, on its own virtual screen
#   tools/demo.sh <build dir> --interactive
#
# The tour runs under Xvfb: it logs in as the first demo student by typing into
# the real login dialog (xdotool), visits the pages and dialogs that exist,
# checks the update, logs out (which starts a fresh client showing the login
# dialog) and closes that one. Screenshots go to one folder, printed at the end.
#
# The demo school (videos, seed files, pictures, its database) is generated on
# the first run into <build dir>/demo-content and kept; VANTRO_DEMO_CONTENT
# names another folder.
set -euo pipefail

BUILD_DIR=$(readlink -f "${1:?usage: tools/demo.sh <build dir> [--tour|--interactive]}")
shift
SCRIPT=$(readlink -f "$0")
SERVER_BIN=$BUILD_DIR/bin/vantro-demo-server
CLIENT_BIN=$BUILD_DIR/bin/vantro
CONTENT=${VANTRO_DEMO_CONTENT:-$BUILD_DIR/demo-content}
SCREEN_SIZE=1600x1000

mode=""
inside_xvfb=0
for argument in "$@"; do
  case "$argument" in
    --tour) mode=tour ;;
    --interactive) mode=interactive ;;
    --inside-xvfb) inside_xvfb=1; mode=tour ;;
    *) echo "tools/demo.sh: unknown option $argument" >&2; exit 2 ;;
  esac
done
if [ -z "$mode" ]; then
  if [ -n "${DISPLAY:-}" ]; then mode=interactive; else mode=tour; fi
fi

for binary in "$SERVER_BIN" "$CLIENT_BIN"; do
  if [ ! -x "$binary" ]; then
    echo "tools/demo.sh: $binary is missing; build first (./vantro.sh build)" >&2
    exit 1
  fi
done

# The tour always gets a screen of its own, even on a desktop.
if [ "$mode" = tour ] && [ "$inside_xvfb" = 0 ]; then
  for tool in xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || { echo "tools/demo.sh: $tool is missing (./vantro.sh deps)" >&2; exit 1; }
  done
  exec xvfb-run -a -s "-screen 0 ${SCREEN_SIZE}x24 -nolisten tcp" "$SCRIPT" "$BUILD_DIR" --inside-xvfb
fi

RUN_DIR=$BUILD_DIR/demo-runs/$(date +%Y%m%d-%H%M%S)-$$
mkdir -p "$RUN_DIR" "$CONTENT"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$RUN_DIR/runtime}
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

SERVER_PID=""
CLIENT_PIDS=()

log() { echo "== $*"; }

fail() {
  echo "tools/demo.sh: $*" >&2
  for file in "$RUN_DIR"/client*.log "$RUN_DIR/server.err"; do
    [ -s "$file" ] && { echo "--- last lines of $file" >&2; tail -n 15 "$file" >&2; }
  done
  exit 1
}

pid_alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# Waits until the process has ended (it is not our child when the client
# restarted itself, so `wait` cannot be used); false after the time-out.
wait_pid_gone() {
  local pid=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    pid_alive "$pid" || return 0
    sleep 0.1
  done
  return 1
}

cleanup() {
  local pid
  for pid in "${CLIENT_PIDS[@]}"; do
    if pid_alive "$pid"; then
      kill -TERM "$pid" 2>/dev/null || true
      wait_pid_gone "$pid" 5 || kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  if pid_alive "$SERVER_PID"; then
    kill -TERM "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_server() {
  log "starting the demo school server (content in $CONTENT)"
  "$SERVER_BIN" --port 0 --content "$CONTENT" >"$RUN_DIR/server.out" 2>"$RUN_DIR/server.err" &
  SERVER_PID=$!
  local i
  # The first run generates the demo school, which takes a little longer.
  for ((i = 0; i < 1800; i++)); do
    grep -q '^Ready\.' "$RUN_DIR/server.out" 2>/dev/null && break
    pid_alive "$SERVER_PID" || fail "the demo server ended while starting"
    sleep 0.1
  done
  grep -q '^Ready\.' "$RUN_DIR/server.out" || fail "the demo server did not become ready"
  SERVER_BASE=$(sed -n 's/^Demo school server: //p' "$RUN_DIR/server.out" | head -n 1)
  read -r STUDENT_CODE STUDENT_PASSWORD < <(sed -n 's/^Student: \([^ ]*\) password \([^ ]*\) .*/\1 \2/p' \
    "$RUN_DIR/server.out" | head -n 1)
  [ -n "$SERVER_BASE" ] && [ -n "$STUDENT_CODE" ] || fail "unexpected demo server banner"
  sed -n '/^Demo school server:/,/^Ready\./p' "$RUN_DIR/server.out" | grep -v '^Ready\.'
}

# ---------------------------------------------------------------- interactive

# The restarted client after a log-out is not our child: watch for any process
# running this build's client.
client_running() {
  local process
  for process in /proc/[0-9]*; do
    [ "$(readlink "$process/exe" 2>/dev/null)" = "$CLIENT_BIN" ] && return 0
  done
  return 1
}

run_interactive() {
  start_server
  log "starting the client; log in as one of the students above"
  VANTRO_SERVER=$SERVER_BASE "$CLIENT_BIN" 2>"$RUN_DIR/client.log" &
  CLIENT_PIDS+=($!)
  wait "${CLIENT_PIDS[0]}" || true
  # Logging out starts a fresh client: the server stays while one runs.
  while client_running; do sleep 1; done
  log "the client has ended; its log is $RUN_DIR/client.log"
}

# ----------------------------------------------------------------------- tour

# The pages' own tour steps live beside this script in tour/<area>.sh, each
# defining one function (tour_web, tour_downloads, tour_player, tour_history)
# that uses the helpers below; run_tour calls the ones present in the order a
# student meets the pages.
TOUR_STEPS=(tour_web tour_first_play tour_streaming tour_downloads tour_offline tour_player tour_study tour_relogin tour_history)
for tour_file in "$(dirname "$SCRIPT")"/tour/*.sh; do
  [ -f "$tour_file" ] && source "$tour_file"
done

SHOTS=$RUN_DIR/screenshots
shot_number=0

shot() {
  shot_number=$((shot_number + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$SHOTS" "$shot_number" "$1")
  import -window root "$file"
  echo "   screenshot $(basename "$file")"
}

# The id of a visible window with this exact title and size, waiting for it.
wait_window() {
  local title=$1 width=$2 height=$3 seconds=$4 i window WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  for ((i = 0; i < seconds * 5; i++)); do
    for window in $(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)" || continue
      if [ "$WIDTH" = "$width" ] && [ "$HEIGHT" = "$height" ]; then
        echo "$window"
        return 0
      fi
    done
    sleep 0.2
  done
  return 1
}

# True while some visible window has this size (for windows without a title).
window_of_size_shown() {
  local width=$1 height=$2 window WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  for window in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)" || continue
    [ "$WIDTH" = "$width" ] && [ "$HEIGHT" = "$height" ] && return 0
  done
  return 1
}

wait_window_gone() {
  local window=$1 seconds=$2 i
  for ((i = 0; i < seconds * 5; i++)); do
    xdotool getwindowgeometry "$window" >/dev/null 2>&1 || return 0
    xdotool search --onlyvisible --name '.*' 2>/dev/null | grep -qx "$window" || return 0
    sleep 0.2
  done
  return 1
}

# Clicks at a point given relative to the window's top-left corner.
click_at() {
  local window=$1 x=$2 y=$3 WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
  [ -n "$X" ] || fail "window $window is gone"
  xdotool mousemove --sync $((X + x)) $((Y + y)) click 1
  sleep 0.4
}

keys() {
  xdotool key --delay 80 "$@"
  sleep 0.4
}

# The updater may ask whether to update now ("通知"); the tour answers later.
answer_update_question() {
  local window
  for window in $(xdotool search --onlyvisible --name '^通知$' 2>/dev/null); do
    shot update-question
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    keys Escape
  done
}

# Lines of the client's log that mean the student saw a broken player: the
# movie's error message over the picture, or a picture asked for before its
# renderer existed.
PLAYER_ERROR_LINES='MovieHost: the video cannot be played|No render context'
log_checked_lines=0

# Fails the tour when the client logged a player error since the last check
# (the screenshot just taken shows the error message then) or when an error
# box is on screen.
check_no_error() {
  local step=$1 lines errors
  lines=$(wc -l <"$RUN_DIR/client.log" 2>/dev/null || echo 0)
  errors=$(tail -n +"$((log_checked_lines + 1))" "$RUN_DIR/client.log" 2>/dev/null | grep -E "$PLAYER_ERROR_LINES" || true)
  log_checked_lines=$lines
  [ -z "$errors" ] || fail "$step: the player shows an error: $errors"
  if xdotool search --onlyvisible --name '^错误$' >/dev/null 2>&1; then
    shot "$step-error-box"
    fail "$step: an error box is on screen"
  fi
}

# Layout of the forms the tour clicks on, relative to their windows.
LOGIN_USER=(218 174)
LOGIN_PASSWORD=(218 215)
LOGIN_BUTTON=(218 288)
LOGIN_CLOSE=(414 24)
MAIN_LESSONS=(470 23)
MAIN_PLAYER=(593 23)
MAIN_USER=(716 23)
MAIN_MENU=(1123 22)
MAIN_MAXIMISE=(1177 22)
MAIN_MAXIMISE_FROM_RIGHT=47
SETTINGS_DOWNLOAD_TAB=(59 107)
SETTINGS_LINK_TAB=(59 145)
SETTINGS_HOT_TAB=(59 183)
SETTINGS_PLAY_PAUSE=(300 69)
SETTINGS_CANCEL=(508 374)

# The main window. Its native window is made anew whenever the stay-on-top
# setting is applied (after every settings dialog), so it is looked up each time.
main_window() {
  local window
  window=$(wait_window 'Vantro网校' 1224 730 10) || window=$(wait_window 'Vantro网校' "${SCREEN_SIZE%x*}" "${SCREEN_SIZE#*x}" 1) ||
    fail "the main window is gone"
  echo "$window"
}

# System menu entries, counted from the top.
menu_entry() {
  local downs=$1 sequence=() i
  click_at "$(main_window)" "${MAIN_MENU[@]}"
  for ((i = 0; i < downs; i++)); do sequence+=(Down); done
  keys "${sequence[@]}" Return
}

# Types the demo student's login into the login dialog and waits for the
# main window.
log_in() {
  local login=$1 main
  click_at "$login" "${LOGIN_USER[@]}"
  keys ctrl+a
  xdotool type --delay 40 "$STUDENT_CODE"
  click_at "$login" "${LOGIN_PASSWORD[@]}"
  keys ctrl+a
  xdotool type --delay 40 "$STUDENT_PASSWORD"
  shot login-filled
  click_at "$login" "${LOGIN_BUTTON[@]}"
  main=$(wait_window 'Vantro网校' 1224 730 60) || fail "the main window did not appear after logging in"
  sleep 1
  answer_update_question
}

# Logs out through the system menu; the client starts afresh with the login
# dialog (LOGIN_WINDOW). CLIENT_PID follows the new client, empty when its id
# is not known.
log_out() {
  local restarted
  menu_entry 5
  wait_pid_gone "$CLIENT_PID" 20 || fail "the client did not end after logging out"
  LOGIN_WINDOW=$(wait_window 'Vantro网校' 438 349 60) || fail "no login dialog after logging out"
  restarted=$(xdotool getwindowpid "$LOGIN_WINDOW" 2>/dev/null || true)
  CLIENT_PID=$restarted
  [ -n "$restarted" ] && CLIENT_PIDS+=("$restarted")
  return 0
}

# Logs out and in again: what the student sees next comes from a fresh
# client reading what the last one stored.
tour_relogin() {
  log_out
  sleep 1
  shot relogin-dialog
  log "logging in again as $STUDENT_CODE"
  log_in "$LOGIN_WINDOW"
  shot relogin-main
  check_no_error relogin
}

run_tour() {
  mkdir -p "$SHOTS" "$RUN_DIR/home/config" "$RUN_DIR/home/data"
  start_server

  # A student of its own: fresh data, start-up entry and file association
  # inside the run folder, and the video folder too (the client puts it in
  # the home folder): lessons an earlier run left there would be found
  # complete at once, and the download views would never show a transfer.
  export VANTRO_SERVER=$SERVER_BASE
  export VANTRO_DATA_DIR=$RUN_DIR/data
  export XDG_CONFIG_HOME=$RUN_DIR/home/config
  export XDG_DATA_HOME=$RUN_DIR/home/data
  export HOME=$RUN_DIR/home

  log "starting the client on display $DISPLAY"
  (cd "$RUN_DIR" && exec "$CLIENT_BIN") >"$RUN_DIR/client.out" 2>"$RUN_DIR/client.log" &
  CLIENT_PIDS+=($!)
  CLIENT_PID=${CLIENT_PIDS[0]}

  local login
  login=$(wait_window 'Vantro网校' 438 349 60) || fail "no login dialog appeared"
  sleep 0.5
  shot login
  log "logging in as $STUDENT_CODE"
  log_in "$login"

  local main
  main=$(main_window)
  log "main window"
  shot main-lessons
  # The player tab stays unvisited: the first lesson is played from the
  # catalogue, as a new student does.
  click_at "$main" "${MAIN_USER[@]}"
  shot main-user
  click_at "$main" "${MAIN_LESSONS[@]}"

  local step
  for step in "${TOUR_STEPS[@]}"; do
    if declare -F "$step" >/dev/null; then
      log "${step#tour_}"
      "$step"
      check_no_error "${step#tour_}"
      main=$(main_window)
    fi
  done

  click_at "$main" "${MAIN_MENU[@]}"
  shot system-menu
  keys Escape

  log "settings"
  menu_entry 2
  local settings
  settings=$(wait_window '设置' 560 400 10) || fail "the settings dialog did not open"
  sleep 0.3
  shot settings-normal
  click_at "$settings" "${SETTINGS_DOWNLOAD_TAB[@]}"
  shot settings-download
  click_at "$settings" "${SETTINGS_LINK_TAB[@]}"
  shot settings-link
  click_at "$settings" "${SETTINGS_HOT_TAB[@]}"
  click_at "$settings" "${SETTINGS_PLAY_PAUSE[@]}"
  keys ctrl+F5
  shot settings-hotkey-ctrl-f5
  click_at "$settings" "${SETTINGS_CANCEL[@]}"
  wait_window_gone "$settings" 10 || fail "the settings dialog did not close"

  log "manual version check"
  menu_entry 4
  sleep 0.2
  shot update-check
  sleep 1.2
  answer_update_question
  shot update-check-answer
  local i
  # The check ends by itself: the answer stays two seconds, the time limit is ten.
  for ((i = 0; i < 60; i++)); do
    window_of_size_shown 277 60 || break
    sleep 0.25
  done

  log "about box"
  menu_entry 1
  local about
  about=$(wait_window '关于Vantro' 385 314 10) || fail "the about box did not open"
  sleep 0.3
  shot about
  keys Return
  wait_window_gone "$about" 10 || keys Escape

  log "maximised and back"
  click_at "$(main_window)" "${MAIN_MAXIMISE[@]}"
  sleep 0.5
  shot main-maximised
  main=$(main_window)
  local WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove --sync $((X + WIDTH - MAIN_MAXIMISE_FROM_RIGHT)) $((Y + 22)) click 1
  sleep 0.5

  log "logging out: a fresh client shows the login dialog"
  log_out
  login=$LOGIN_WINDOW
  local restarted=$CLIENT_PID
  sleep 1
  shot login-after-logout
  click_at "$login" "${LOGIN_CLOSE[@]}"
  if [ -n "$restarted" ]; then
    wait_pid_gone "$restarted" 20 || fail "the restarted client did not end when its login dialog closed"
  else
    wait_window_gone "$login" 20 || fail "the login dialog of the restarted client did not close"
  fi

  log "done: $shot_number screenshots in"
  echo "$SHOTS"
}

case "$mode" in
  interactive) run_interactive ;;
  tour) run_tour ;;
esac
