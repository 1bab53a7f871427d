#!/usr/bin/env python3
"""Console forwarding throughput and the launcher's peak memory, against a warm stand-in daemon.

    python3 bench/throughput/rows.py --build build-release [--table] [--runs 20] [--bytes 1e8]

Starts a daemon in a scratch copy of examples/hello (the stand-in daemon published to
<build>/fixture-repo), then alternates `vorn bytes N SIZE` with vorn_copy_client, the limit: the
same exchange over the same socket, each Print text copied with one write(2) and no JSON reader.
Both write to /dev/null. The figure is a throughput ratio, launcher / client (the client's time
over the launcher's). Peak resident sizes come from GNU time. Prints one JSON line per row
(`{"row": [...]}`), or the Markdown table with --table. Always stops the daemon it started.
"""

from __future__ import annotations

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(HERE))
import sidebyside as sbs  # noqa: E402


class Workspace:
    """A scratch workspace whose daemon is the stand-in; stop() ends the daemon it started."""

    def __init__(self, build: str):
        self.vorn = os.path.join(build, "vorn")
        repo = os.path.join(build, "fixture-repo")
        for need in (self.vorn, repo):
            if not os.path.exists(need):
                raise SystemExit(f"missing {need}: build the Release tree first")
        self.work = tempfile.mkdtemp(prefix="vorn-throughput-")
        self.ws = os.path.join(self.work, "hello")
        shutil.copytree(os.path.join(ROOT, "examples", "hello"), self.ws)
        with open(os.path.join(self.ws, ".vorn-repositories"), "w") as f:
            f.write(f"file:{repo}\n")
        self.env = dict(os.environ, COURSIER_CACHE=os.path.join(self.work, "coursier-cache"),
                        COURSIER_REPOSITORIES="ivy2Local")

    def start_daemon(self) -> int:
        subprocess.run([self.vorn, "echo", "hi"], cwd=self.ws, env=self.env, check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        with open(os.path.join(self.ws, "out", "vorn-daemon", "socketPort")) as f:
            return int(f.read().strip())

    def stop(self) -> None:
        sbs.stop_daemon(os.path.join(self.ws, "out", "vorn-daemon"))
        shutil.rmtree(self.work, ignore_errors=True)


def expected_output(n: int, size: int) -> bytes:
    """What `bytes n size` prints: n bytes, every size-th one a line feed, the rest 'x'."""
    line = b"x" * (size - 1) + b"\n"
    whole, rest = divmod(n, size)
    return line * whole + b"x" * rest


def check_same_output(a: list, b: list, n: int, size: int, cwd: str, env: dict) -> None:
    """Both sides print exactly the daemon's text: nothing lost, nothing reordered."""
    want = expected_output(n, size)
    for argv in (a, b):
        got = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, check=True,
                             timeout=120).stdout
        if got != want:
            raise SystemExit(f"{argv[0]} printed {len(got)} bytes, not the {len(want)} expected")


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="a Release build folder")
    p.add_argument("--table", action="store_true", help="print a Markdown table")
    p.add_argument("--runs", type=int, default=20)
    p.add_argument("--warmup", type=int, default=3)
    p.add_argument("--bytes", type=float, default=1e8, help="output of each timed run")
    p.add_argument("--sizes", default="8192,80", help="Print text sizes to time")
    p.add_argument("--rss", help="outputs whose peak RSS is measured (default: a hundredth, a "
                                 "tenth and all of --bytes)")
    args = p.parse_args()
    build = os.path.abspath(args.build)
    client = os.path.join(build, "bench", "throughput", "vorn_copy_client")
    if not os.path.exists(client):
        raise SystemExit(f"missing {client}")

    # A TERM (from a runner stopping us) unwinds through the finally below like an interrupt.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    rows = []
    ws = Workspace(build)
    try:
        port = ws.start_daemon()
        n = int(args.bytes)
        for size in (int(s) for s in args.sizes.split(",")):
            vorn = [ws.vorn, "bytes", str(n), str(size)]
            copy = [client, str(port), "bytes", str(n), str(size)]
            check_same_output([ws.vorn, "bytes", "1000000", str(size)],
                              [client, str(port), "bytes", "1000000", str(size)], 1_000_000,
                              size, ws.ws, ws.env)
            goal = 0.7 if size >= 8192 else 0.5
            # Throughput launcher / client is time client / time launcher: the client is A.
            r = sbs.alternate(copy, vorn, runs=args.runs, warmup=args.warmup, cwd=ws.ws,
                              env=ws.env)
            label = f"{size // 1024} KiB" if size % 1024 == 0 else f"{size} B"
            rows.append(sbs.row("P3", f"throughput `vorn bytes {n:.0e} {size}` >/dev/null / "
                                      f"copy client, {label} texts (A=client, B=vorn; time A/B)",
                                r, f">= {goal}", r.median >= goal))
        peaks = []
        rss = args.rss or f"{args.bytes / 100},{args.bytes / 10},{args.bytes}"
        for out in (int(float(s)) for s in rss.split(",")):
            kib = sbs.peak_rss_kib([ws.vorn, "bytes", str(out)], cwd=ws.ws, env=ws.env)
            peaks.append(kib)
            growth = kib - peaks[0]
            flat = growth <= 1024  # within a MiB of the smallest output's peak
            rows.append(sbs.row("P3", f"launcher peak RSS at {out:.0e} bytes of output",
                                f"{kib} KiB ({growth:+d} KiB beside {peaks[0]} KiB at the first)",
                                "<= 10 MB, flat", kib * 1024 <= 10_000_000 and flat))
    finally:
        ws.stop()

    sbs.emit_rows(rows, args.table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
