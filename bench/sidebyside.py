"""Side-by-side timing: A and B alternate (A B A B ...), and each figure is the median of the
pair-by-pair ratios A/B with their min-max, because absolute times on shared machines drift.

Use from a benchmark script:

    import sidebyside as sbs
    r = sbs.alternate(["build/vorn", "echo", "hi"], ["bench-client", "echo", "hi"], cwd=project)
    rows.append(sbs.row("P1", "warm vorn echo hi / minimal client", r, "<= 1.3", r.median <= 1.3))
    sbs.print_table(rows)

A side is either an argv list (run with its output thrown away unless `stdout` is given) or a
callable that returns the seconds one run took (for measurements a subprocess cannot show).
"""

from __future__ import annotations

import dataclasses
import json
import os
import shutil
import statistics
import subprocess
import time
from typing import Callable, Sequence, Union

Side = Union[Sequence[str], Callable[[], float]]


@dataclasses.dataclass
class Ratio:
    median: float
    lo: float
    hi: float
    a_median: float  # seconds
    b_median: float  # seconds
    runs: int

    def text(self) -> str:
        return f"{self.median:.3f} ({self.lo:.3f}-{self.hi:.3f})"


def timed_run(argv: Sequence[str], cwd: str | None = None, env: dict | None = None,
              stdout=subprocess.DEVNULL, check: bool = True) -> float:
    """Seconds from spawn to exit of one run of argv.

    Spawns through posix_spawn straight from this process: subprocess.run's own set-up costs
    several milliseconds, as much as a small program's whole run, and would flatten the ratios.
    Output to anything without a descriptor goes through subprocess.run.
    """
    if stdout is subprocess.DEVNULL or stdout is None or hasattr(stdout, "fileno"):
        return _spawned_run(argv, cwd, env, stdout, check)
    start = time.perf_counter()
    done = subprocess.run(list(argv), cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if check and done.returncode != 0:
        raise RuntimeError(f"{argv[0]} exited with {done.returncode}")
    return took


def _spawned_run(argv, cwd, env, stdout, check) -> float:
    null = os.open(os.devnull, os.O_RDWR)
    out = null if stdout is subprocess.DEVNULL or stdout is None else stdout.fileno()
    actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, out, 1),
               (os.POSIX_SPAWN_DUP2, null, 2)]
    program = argv[0] if os.sep in argv[0] else (shutil.which(argv[0]) or argv[0])
    here = os.getcwd()
    try:
        if cwd is not None:
            os.chdir(cwd)  # posix_spawn has no working-folder action before Python 3.13
        start = time.perf_counter()
        pid = os.posix_spawn(program, list(argv), os.environ if env is None else env,
                             file_actions=actions)
        _, status = os.waitpid(pid, 0)
        took = time.perf_counter() - start
    finally:
        os.chdir(here)
        os.close(null)
    code = os.waitstatus_to_exitcode(status)
    if check and code != 0:
        raise RuntimeError(f"{argv[0]} exited with {code}")
    return took


def _as_callable(side: Side, cwd, env, stdout) -> Callable[[], float]:
    if callable(side):
        return side
    return lambda: timed_run(side, cwd=cwd, env=env, stdout=stdout)


def alternate(a: Side, b: Side, runs: int = 20, warmup: int = 3, cwd: str | None = None,
              env: dict | None = None, stdout=subprocess.DEVNULL) -> Ratio:
    """Runs A and B alternately `warmup` times uncounted, then `runs` counted pairs."""
    run_a = _as_callable(a, cwd, env, stdout)
    run_b = _as_callable(b, cwd, env, stdout)
    for _ in range(warmup):
        run_a()
        run_b()
    ta, tb, ratios = [], [], []
    for _ in range(runs):
        x = run_a()
        y = run_b()
        ta.append(x)
        tb.append(y)
        ratios.append(x / y if y > 0 else float("inf"))
    return Ratio(statistics.median(ratios), min(ratios), max(ratios), statistics.median(ta),
                 statistics.median(tb), runs)


def row(ident: str, what: str, figure: Union[Ratio, str], goal: str, met: bool | None) -> list:
    """One table row; `figure` is a Ratio or a preformatted text (a time, a size, a count)."""
    if isinstance(figure, Ratio):
        detail = f"A {figure.a_median * 1e3:.2f} ms, B {figure.b_median * 1e3:.2f} ms, n={figure.runs}"
        figure = f"{figure.text()} [{detail}]"
    verdict = "-" if met is None else ("met" if met else "MISSED")
    return [ident, what, figure, goal, verdict]


def print_table(rows: list, out=None) -> None:
    """Prints the rows as one Markdown table."""
    header = ["id", "measure", "figure (median, min-max)", "goal", "result"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    text = "\n".join(lines)
    if out is None:
        print(text, flush=True)
    else:
        out.write(text + "\n")


def emit_rows(rows: list, table: bool) -> None:
    """The rows as one Markdown table, or as one JSON line each (`{"row": [...]}`)."""
    if table:
        print_table(rows)
    else:
        for r in rows:
            print(json.dumps({"row": r}), flush=True)


def stop_daemon(daemon_dir: str) -> None:
    """Ends the stand-in daemon of an output folder: it exits when its processId file goes;
    one still running after 10 s is killed. Nothing when no daemon runs there."""
    pidfile = os.path.join(daemon_dir, "processId")
    try:
        with open(pidfile) as f:
            pid = int(f.read().strip())
        os.remove(pidfile)
    except (OSError, ValueError):
        return
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass


def peak_rss_kib(argv: Sequence[str], cwd: str | None = None, env: dict | None = None,
                 stdout=subprocess.DEVNULL) -> int:
    """Peak resident set of one run of argv, in KiB.

    Measured through GNU time (package "time"): the kernel carries the forking process's resident
    size over an exec into the child's peak, so a child forked by this Python process would report
    Python's size. time's own size (about 2 MiB) is the floor of the figure.
    """
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "--"] + list(argv), cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{argv[0]} exited with {done.returncode}")
    return int(done.stderr.strip().splitlines()[-1])
