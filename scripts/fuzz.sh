#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz (clang, every project library instrumented) and
# runs each on its seed corpus for the given seconds (default 60), all at once (VORN_FUZZ_JOBS
# caps how many run together). Fails when any target finds a crash, a leak, a timeout or runs
# out of memory; the input is kept in build-fuzz/findings/ and the log's end printed.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz

mkdir -p "$dir"
# Only the fuzz targets and the libraries under them: the rest of the tree is built elsewhere.
if ! { CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DVORN_BUILD_FUZZ=ON \
         -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_BENCH=OFF &&
       cmake --build "$dir" -j "${VORN_JOBS:-$(nproc)}" --target vorn_fuzz_all; } \
     >"$dir/build.log" 2>&1; then
  tail -60 "$dir/build.log"
  echo "fuzz build failed"
  exit 1
fi

targets=()
for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
jobs=${VORN_FUZZ_JOBS:-${#targets[@]}}
mkdir -p "$dir/findings" "$dir/logs"
# The header and archive targets write files for every input: memory-backed is much faster.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

fuzz_once() {
  local name=$1
  "$dir/fuzz/vorn_${name}_fuzz" "$dir/corpus/$name" "fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$name-" >"$dir/logs/$name.log" 2>&1
}

run_one() {
  local name=$1
  # New inputs go to a working corpus; the committed seeds stay as they are.
  mkdir -p "$dir/corpus/$name"
  fuzz_once "$name" && return 0
  # LeakSanitizer's own tracer sometimes crashes in the leak check at exit: a fault of the
  # sanitizer, not a finding. That run is kept beside the log and the target runs once more.
  grep -q "LeakSanitizer has encountered a fatal error" "$dir/logs/$name.log" || return 1
  mv "$dir/logs/$name.log" "$dir/logs/$name.lsan-fault.log"
  fuzz_once "$name"
}

declare -A pids=()
status=0
finish() {
  local name=$1
  if wait "${pids[$name]}"; then
    echo "fuzz $name: ok, $(grep -Eo 'cov: [0-9]+' "$dir/logs/$name.log" | tail -1)"
  else
    echo "fuzz $name: FAILED (log $dir/logs/$name.log)"
    tail -40 "$dir/logs/$name.log"
    status=1
  fi
  unset "pids[$name]"
}
running=()
for name in "${targets[@]}"; do
  if ((${#running[@]} >= jobs)); then
    finish "${running[0]}"
    running=("${running[@]:1}")
  fi
  run_one "$name" &
  pids[$name]=$!
  running+=("$name")
done
for name in "${running[@]}"; do finish "$name"; done
exit $status
