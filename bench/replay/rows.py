#!/usr/bin/env python3
"""Forwarding of a recorded daemon stream replayed at memory speed, vorn / copy client (P3r).

    python3 bench/replay/rows.py --build build-release [--table] [--runs 20] [--bytes 1e8]

Starts the stand-in daemon in a scratch workspace (as bench/throughput/rows.py does), records
the stream it sends for `vorn bytes N SIZE` through a proxy, then points the workspace's
socketPort at a server that replays that stream from memory to every connection (its Print
records --repeat times over, then the reply), and alternates
the real launcher with vorn_copy_client (the same exchange, each Print text copied with one
write(2) and no JSON reader). Both write to /dev/null; both outputs are checked first. The figure
is time vorn / time client. Prints one JSON line per row, or the Markdown table with --table.
"""

from __future__ import annotations

import argparse
import importlib.util
import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import sidebyside as sbs  # noqa: E402
from replay_daemon import ReplayServer, write_port_file  # noqa: E402

# The throughput rows' workspace and expected output (a module of the same file name).
_spec = importlib.util.spec_from_file_location(
    "throughput_rows", os.path.join(os.path.dirname(HERE), "throughput", "rows.py"))
throughput = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(throughput)
Workspace, expected_output = throughput.Workspace, throughput.expected_output

GOAL = 1.3


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="a Release build folder")
    p.add_argument("--table", action="store_true", help="print a Markdown table")
    p.add_argument("--runs", type=int, default=20)
    p.add_argument("--warmup", type=int, default=3)
    p.add_argument("--bytes", type=float, default=1e8, help="output of the recorded run")
    p.add_argument("--repeat", type=int, default=5,
                   help="times the recorded Print records are replayed in each timed run, so "
                        "that the launcher's start is a small part of the time")
    p.add_argument("--sizes", default="8192,80", help="Print text sizes to time")
    p.add_argument("--vorn", help="the launcher to time (default: <build>/vorn)")
    args = p.parse_args()
    build = os.path.abspath(args.build)
    client = os.path.join(build, "bench", "throughput", "vorn_copy_client")
    if not os.path.exists(client):
        raise SystemExit(f"missing {client}")

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    rows = []
    ws = Workspace(build)
    vorn = os.path.abspath(args.vorn) if args.vorn else ws.vorn
    try:
        real_port = ws.start_daemon()
        port_file = os.path.join(ws.ws, "out", "vorn-daemon", "socketPort")
        n = int(args.bytes)
        for size in (int(s) for s in args.sizes.split(",")):
            server = ReplayServer(real_port)
            write_port_file(port_file, server.port)
            try:
                task = ["bytes", str(n), str(size)]
                stream = server.record(lambda: subprocess.run(
                    [vorn, *task], cwd=ws.ws, env=ws.env, stdout=subprocess.DEVNULL,
                    check=True, timeout=600))
                # Everything before the reply line, repeated, then the reply.
                body, reply = stream.rstrip(b"\n").rsplit(b"\n", 1)
                stream = (body + b"\n") * args.repeat + reply + b"\n"
                server.replay(stream)
                want = expected_output(n, size) * args.repeat
                for argv in ([vorn, *task], [client, str(server.port), *task]):
                    got = subprocess.run(argv, cwd=ws.ws, env=ws.env, stdout=subprocess.PIPE,
                                         check=True, timeout=120).stdout
                    if got != want:
                        raise SystemExit(f"{argv[0]} printed {len(got)} bytes, not {len(want)}")
                r = sbs.alternate([vorn, *task], [client, str(server.port), *task],
                                  runs=args.runs, warmup=args.warmup, cwd=ws.ws, env=ws.env)
            finally:
                write_port_file(port_file, real_port)
                server.close()
            label = f"{size // 1024} KiB" if size % 1024 == 0 else f"{size} B"
            met = r.median <= GOAL
            rows.append(sbs.row("P3r", f"replayed stream of `bytes {n:.0e} {size}` x{args.repeat} "
                                       f"({len(stream) / 1e6:.0f} MB) >/dev/null, vorn / copy "
                                       f"client, {label} texts", r, f"<= {GOAL}", met))
    finally:
        ws.stop()

    sbs.emit_rows(rows, args.table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
