# Tour step of the watch history (sourced by tools/demo.sh): after the player
# step has played a lesson, the user centre's history tab shows it under
# today's heading, with the school's earlier records and their pictures.

# Layout, relative to the main window (1224 x 730).
HISTORY_USER_TAB=(508 76)     # "观看记录" in the user centre's tab bar
HISTORY_FIRST_TILE=(140 260)  # the picture of the first tile under the first heading

tour_history() {
  local main
  main=$(main_window)
  click_at "$main" "${MAIN_USER[@]}"
  click_at "$main" "${HISTORY_USER_TAB[@]}"
  # Tiles come one per millisecond; the visible ones fetch their pictures
  # half a second after the last tile, one at a time.
  sleep 3
  shot history
  # Resting on a picture shows the play button over it.
  local WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null)"
  xdotool mousemove --sync $((X + HISTORY_FIRST_TILE[0])) $((Y + HISTORY_FIRST_TILE[1]))
  sleep 0.5
  shot history-hover
  click_at "$main" "${MAIN_LESSONS[@]}"
}
