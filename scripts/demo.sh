#!/usr/bin/env bash
# The README's main command: installs what is missing, builds only what it runs (the launcher
# and the stand-in daemon, published into build/fixture-repo), copies examples/hello to a temporary folder and
# runs `vorn` there as a user would: a command that starts the daemon, one that reuses it, a
# --no-daemon run, then the tail of the launcher log. Stops the daemon it started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
# The tests and benchmarks are not needed here: build only the two targets the demo runs.
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${VORN_JOBS:-$(nproc)}" --target vorn vorn_peer_repo
vorn="$root/build/vorn"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-demo-XXXXXX")
ws="$work/hello"
stop_daemon() {
  local pidfile="$ws/out/vorn-daemon/processId" pid
  if [[ -f $pidfile ]]; then
    pid=$(cat "$pidfile")
    rm -f "$pidfile"  # the daemon exits when its processId file disappears
    for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_daemon EXIT

cp -r examples/hello "$ws"
echo "file:$root/build/fixture-repo" >"$ws/.vorn-repositories"
cd "$ws"
# A resolver cache of the demo's own, and no default repository beyond this machine.
export COURSIER_CACHE="$work/coursier-cache"
export COURSIER_REPOSITORIES=ivy2Local

step() { printf '\n\033[1m== %s\033[0m\n$ %s\n' "$1" "$2"; }
timed() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo "(took $(((end - start) / 1000000)) ms)"
}

step "1. first command: resolves the daemon, starts it, runs the command through it" \
  "vorn echo Hello from the daemon ';' pid"
timed "$vorn" echo Hello from the daemon ";" pid

step "2. second command: the same daemon (same pid) answers at once" \
  "vorn echo Hello again ';' pid"
timed "$vorn" echo Hello again ";" pid

step "3. --no-daemon: the build runs once in a child JVM that shares this terminal" \
  "vorn --no-daemon echo Hello from a one-shot child ';' main"
timed "$vorn" --no-daemon echo Hello from a one-shot child ";" main

step "4. the launcher's own log (out/vorn-launcher/log)" "tail -n 14 out/vorn-launcher/log"
tail -n 14 out/vorn-launcher/log

printf '\nStopping the demo daemon (pid %s) and removing %s\n' "$(cat out/vorn-daemon/processId)" "$work"
