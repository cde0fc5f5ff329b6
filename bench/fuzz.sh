#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (coverage, address and undefined-behaviour
# sanitizers) in build-fuzz/ and runs each for the given seconds (default 600)
# from its seed corpus in fuzz/corpus/<target without _fuzz>/. Prints one
# line per target: executions, coverage (edges), crashes. Not run in CI.
#   bench/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
SOURCE_DIR=$PWD
SECONDS_EACH=${1:-600}
shift || true
BUILD_DIR=${VANTRO_FUZZ_BUILD_DIR:-$SOURCE_DIR/build-fuzz}
command -v clang++ >/dev/null || { echo "clang is missing: apt-get install clang" >&2; exit 1; }

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF "${launcher[@]}" \
    -DVANTRO_FUZZ=ON -DVANTRO_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cd "$SOURCE_DIR/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//')
fi
cmake --build "$BUILD_DIR" -j "${VANTRO_JOBS:-2}" --target "${targets[@]}"

# The client runs with a UTF-8 locale (file names go through it); widgets
# need no display.
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
# An impossible allocation returns null as glibc's does, so that Qt's own
# bad_alloc (and what the client does about it) is what gets tested.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$SOURCE_DIR/fuzz/lsan.supp:print_suppressions=0}
printf '%-24s %12s %10s %8s\n' target executions coverage crashes
for target in "${targets[@]}"; do
  corpus_seed="$SOURCE_DIR/fuzz/corpus/${target%_fuzz}"
  work="$BUILD_DIR/fuzz-runs/$target"
  mkdir -p "$work/corpus" "$work/crashes"
  log="$work/last.log"
  # Crash inputs of earlier runs stay; only this run's are counted.
  touch "$work/started"
  # The seeds stay untouched; new inputs go to the work corpus.
  set +e
  "$BUILD_DIR/fuzz/$target" "$work/corpus" "$corpus_seed" -max_total_time="$SECONDS_EACH" \
    -print_final_stats=1 -artifact_prefix="$work/crashes/" -rss_limit_mb=4096 >"$log" 2>&1
  set -e
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  crashes=$(find "$work/crashes" -type f -newer "$work/started" | wc -l)
  printf '%-24s %12s %10s %8s\n' "$target" "${executions:-?}" "${coverage:-?}" "$crashes"
done
