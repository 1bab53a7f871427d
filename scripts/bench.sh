#!/usr/bin/env bash
# The performance table: builds a Release tree (build-release/, or $VORN_BENCH_BUILD), installs
# what only the benchmarks need, starts a nailgun server on a free loopback port, runs every
# rows script and prints ONE table; everything it started stops on the way out. Not run by CI.
#
# Rows scripts: each bench/<area>/rows.py is run as
#   python3 bench/<area>/rows.py --build <build dir> --work <scratch dir> [--nailgun-port N]
# (the throughput and resolution scripts get --build alone) and prints its rows on stdout, one
# JSON line each: {"row": [id, measure, figure, goal, result]} (bench/sidebyside.py's row()).
# Other lines on stdout are ignored; whatever it writes to stderr is shown. A script that
# fails adds a row saying so, the others still run, and the script exits 1 after the table.
# Any other bench/<area>/rows.py is run with --build alone.
#
# VORN_BENCH_BUILD: the build folder, relative to the checkout or absolute.
# VORN_BENCH_BYTES: output of each throughput run (default 1e8; larger gives the same ratios).
# VORN_BENCH_THROUGHPUT_RUNS: counted throughput pairs (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VORN_BENCH_BUILD:-build-release}
[[ $build == /* ]] || build=$root/$build

packages=(nailgun strace time valgrind)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Only what the rows scripts run: the launcher, every program under bench/ (Ninja's per-folder
# target), the stand-in daemon's fixture repository.
targets=(vorn bench/all vorn_peer_repo)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${VORN_JOBS:-3}" --target "${targets[@]}" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-bench-XXXXXX")
ng_pid=
cleanup() {
  if [[ -n $ng_pid ]]; then kill "$ng_pid" 2>/dev/null || true; fi
  # Any daemon a rows script left behind: it exits when its processId file disappears.
  local f pid
  while IFS= read -r f; do
    pid=$(cat "$f" 2>/dev/null || true)
    rm -f "$f"
    if [[ -n $pid ]]; then
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  done < <(find "$work" -path '*/vorn-daemon/processId' 2>/dev/null)
  rm -rf "$work"
}
trap cleanup EXIT

# A warm nailgun server with one trivial main class, for the nearest existing native client.
mkdir -p "$work/ng"
cat >"$work/ng/Echo.java" <<'EOF'
public class Echo {
  public static void main(String[] args) {
    System.out.println(String.join(" ", args));
  }
}
EOF
javac -d "$work/ng" "$work/ng/Echo.java"
ng_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
java -cp "/usr/share/java/nailgun-server.jar:$work/ng" com.martiansoftware.nailgun.NGServer \
  "127.0.0.1:$ng_port" >"$work/ng/server.log" 2>&1 &
ng_pid=$!
for _ in $(seq 1 200); do
  ng-nailgun --nailgun-server 127.0.0.1 --nailgun-port "$ng_port" Echo up >/dev/null 2>&1 && break
  sleep 0.1
done

rows=$work/rows.jsonl
: >"$rows"
failed=0
run_rows() {
  local script=$1
  shift
  [[ -f $script ]] || return 0
  echo "== $script" >&2
  if ! python3 "$script" "$@" >>"$rows"; then
    printf '{"row": ["-", "%s", "failed (see above)", "-", "FAILED"]}\n' "$script" >>"$rows"
    failed=1
  fi
}
run_rows bench/startup/rows.py --build "$build" --work "$work" --nailgun-port "$ng_port"
# At 80-byte texts the stand-in daemon writes about 10 MB/s: 1e8 bytes a run and ten pairs keep
# the rows to a few minutes and give the same ratios as 1e9.
run_rows bench/throughput/rows.py --build "$build" --bytes "${VORN_BENCH_BYTES:-1e8}" \
  --runs "${VORN_BENCH_THROUGHPUT_RUNS:-10}" --warmup 1
run_rows bench/resolution/rows.py --build "$build"
for script in bench/*/rows.py; do
  case $script in
    bench/startup/* | bench/throughput/* | bench/resolution/*) ;;
    *) run_rows "$script" --build "$build" ;;
  esac
done

python3 - "$rows" <<'EOF'
import json, sys
sys.path.insert(0, "bench")
import sidebyside
rows = []
for line in open(sys.argv[1]):
    try:
        rows.append(json.loads(line)["row"])
    except (ValueError, KeyError, TypeError):
        pass
# A row every reader looks for and no script gave (its benchmark absent) still shows.
for ident in ("P1", "P2", "P3", "P3r", "P4", "P5", "P6", "S", "C"):
    if not any(r[0] == ident or (len(ident) == 1 and r[0][:1] == ident and r[0][1:].isdigit())
               for r in rows):
        rows.append([ident, "no benchmark gave this row", "-", "-", "not measured"])
sidebyside.print_table(rows)
EOF
exit "$failed"
