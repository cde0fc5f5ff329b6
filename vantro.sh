#!/usr/bin/env bash
# Vantro's one entry script.
#   ./vantro.sh run    build, start the demo school server and the client
#   ./vantro.sh test   build and run the whole test suite
#   ./vantro.sh build  configure and build only
# Missing Debian packages are installed first (as root), else the exact
# command to install them is printed. VANTRO_BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"
SOURCE_DIR=$PWD
BUILD_DIR=${VANTRO_BUILD_DIR:-$SOURCE_DIR/build}
JOBS=${VANTRO_JOBS:-2}

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qttools5-dev-tools libqt5webkit5-dev libqt5sql5-sqlite qttranslations5-l10n
  libmpv-dev mpv libtorrent-rasterbar-dev libcpp-httplib-dev libcurl4-openssl-dev libssl-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev ffmpeg nginx opentracker curl openssl desktop-file-utils libglib2.0-bin
  xvfb xauth x11-apps imagemagick fonts-noto-cjk xdotool
  dpkg-dev desktop-file-utils appstream lintian man-db ccache
)

ensure_packages() {
  local missing=()
  for package in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "== installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "These Debian packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

build() {
  ensure_packages
  # Cache hits across clones and work trees: paths inside the tree are hashed
  # relative to it, and the build folder's own path is left out.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$SOURCE_DIR} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$BUILD_DIR" -j "$JOBS"
}

with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1600x1000x24" "$@"; fi
}

run_tests() {
  build
  export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
  chmod 700 "$XDG_RUNTIME_DIR"
  cd "$BUILD_DIR"
  local status=0
  with_display ctest --output-on-failure -j "$JOBS" "$@" || status=$?
  [ "$status" -eq 0 ] || failure_summary
  return "$status"
}

# A failing test's lines can scroll far above the end of a long log; repeat
# what failed, and where, as the last thing printed.
failure_summary() {
  local log="$BUILD_DIR/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  echo "== what failed (from $log)"
  grep -a -E -A1 '^(FAIL!|XPASS|QFATAL)' "$log" | grep -a -v '^--$' | cut -c1-400 | head -60 || true
}

run_client() {
  build
  export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
  chmod 700 "$XDG_RUNTIME_DIR"
  if [ -x "$SOURCE_DIR/tools/demo.sh" ]; then
    exec "$SOURCE_DIR/tools/demo.sh" "$BUILD_DIR" "$@"
  fi
  with_display "$BUILD_DIR/bin/vantro" "$@"
}

case "${1:-}" in
  run) shift; run_client "$@" ;;
  test) shift; run_tests "$@" ;;
  build) build ;;
  deps) ensure_packages ;;
  *) echo "usage: $0 run|test|build|deps" >&2; exit 2 ;;
esac
