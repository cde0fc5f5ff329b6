# Tour steps of the school's pages (sourced by tools/demo.sh): the catalogue,
# a download started from it, the user centre's three web tabs, and the
# offline page while the school is away, then its retry once it is back.

# Layout, relative to the main window (1224 x 730).
WEB_DOWNLOAD_BUTTON=(1025 318)   # "下载" of the catalogue's first lesson video
WEB_RELOAD_LINK=(556 137)        # "刷新" after the catalogue's greeting
WEB_PAGE_EMPTY=(612 660)         # a plain spot low in the page area
USER_TAB_PERSONAL=(88 76)
USER_TAB_MESSAGE=(368 76)
USER_TAB_NOTES=(648 76)
USER_TAB_DOWNLOAD=(228 76)

# Stops the demo school and starts it again on the same port, so that the
# addresses the client signed stay valid.
web_stop_server() {
  if pid_alive "$SERVER_PID"; then
    kill -TERM "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
}

web_start_server_again() {
  local port=${SERVER_BASE#http://127.0.0.1:} i
  port=${port%/}
  "$SERVER_BIN" --port "$port" --content "$CONTENT" >"$RUN_DIR/server-again.out" 2>>"$RUN_DIR/server.err" &
  SERVER_PID=$!
  for ((i = 0; i < 600; i++)); do
    grep -q '^Ready\.' "$RUN_DIR/server-again.out" 2>/dev/null && return 0
    pid_alive "$SERVER_PID" || fail "the demo server did not start again on port $port"
    sleep 0.1
  done
  fail "the demo server did not become ready again"
}

tour_web() {
  local main
  main=$(main_window)
  click_at "$main" "${MAIN_LESSONS[@]}"
  sleep 1
  shot web-catalogue
  click_at "$main" "${WEB_DOWNLOAD_BUTTON[@]}"
  sleep 3
  shot web-download-started

  click_at "$main" "${MAIN_USER[@]}"
  click_at "$main" "${USER_TAB_MESSAGE[@]}"
  sleep 1.5
  shot web-user-notices
  click_at "$main" "${USER_TAB_NOTES[@]}"
  sleep 1.5
  shot web-user-notes
  click_at "$main" "${USER_TAB_PERSONAL[@]}"
  sleep 1.5
  shot web-user-personal
  click_at "$main" "${USER_TAB_DOWNLOAD[@]}"

  log "web: the school goes away for a moment"
  click_at "$main" "${MAIN_LESSONS[@]}"
  web_stop_server
  click_at "$main" "${WEB_RELOAD_LINK[@]}"
  sleep 2
  shot web-offline
  web_start_server_again
  # "刷新重试" is the page's first link.
  click_at "$main" "${WEB_PAGE_EMPTY[@]}"
  keys Tab Return
  sleep 2
  shot web-offline-retried
}
