"""The warm road's start-up, side by side with the floor of the same exchange and the nearest
existing native client of a JVM server; prints one JSON row per line ({"row": [...]}).

    python3 bench/startup/rows.py --build build-release --work DIR [--nailgun-port N]

It makes a workspace under DIR resolving the stand-in daemon from <build>/fixture-repo, warms
the daemon and stops it at the end. Without --nailgun-port the nailgun row is left out.
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import sidebyside as sbs  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
DEADLINE = 120  # seconds for any one command


def emit(r: list) -> None:
    print(json.dumps({"row": r}), flush=True)


class Workspace:
    """A copy of examples/hello resolving from the build's fixture repository."""

    def __init__(self, work: pathlib.Path, build: pathlib.Path, name: str):
        self.dir = work / name
        shutil.copytree(ROOT / "examples" / "hello", self.dir)
        (self.dir / ".vorn-repositories").write_text(f"file:{build / 'fixture-repo'}\n")
        self.vorn = str(build / "vorn")
        self.env = dict(os.environ, COURSIER_CACHE=str(work / "coursier-cache"),
                        COURSIER_REPOSITORIES="ivy2Local")
        self.daemon_dir = self.dir / "out" / "vorn-daemon"

    def run(self, *args: str, check: bool = True) -> subprocess.CompletedProcess:
        done = subprocess.run([self.vorn, *args], cwd=self.dir, env=self.env, capture_output=True,
                              text=True, timeout=DEADLINE, stdin=subprocess.DEVNULL)
        if check and done.returncode != 0:
            raise RuntimeError(f"vorn {' '.join(args)} exited with {done.returncode}: "
                               f"{done.stderr[-2000:]}")
        return done

    def set_header_keys(self, count: int) -> None:
        base = (ROOT / "examples" / "hello" / "build.vorn.yaml").read_text()
        extra = "".join(f"bench-key-{i}: value {i}\n" for i in range(count))
        (self.dir / "build.vorn.yaml").write_text(base + extra)

    def stop_daemon(self) -> None:
        sbs.stop_daemon(str(self.daemon_dir))


def client_argv(build: pathlib.Path, ws: Workspace, args: list[str]) -> list[str]:
    """The minimal client's command for what `vorn <args>` sends from the workspace: no Java
    home (the header's "system" runtime), the header's JVM options, the repository."""
    return [str(build / "bench" / "vorn-minimal-client"), str(ws.daemon_dir), "", "-J-Xmx256m",
            f"-Rfile:{build / 'fixture-repo'}", "--", *args]


def children(pid: int) -> list[int]:
    try:
        text = pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text()
    except OSError:
        return []
    return [int(p) for p in text.split()]


def while_running(argv: list[str], ws: Workspace, probe):
    """Starts argv (a command that sleeps in the daemon), calls probe(pid) once the launcher is
    waiting on its connection, then lets it finish."""
    proc = subprocess.Popen(argv, cwd=ws.dir, env=ws.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)  # well inside the 4 s the command sleeps
        if proc.poll() is not None:
            raise RuntimeError(f"{argv[0]} ended before it could be looked at")
        return probe(proc.pid)
    finally:
        proc.wait(timeout=DEADLINE)


def mapped_objects(pid: int) -> list[str]:
    names = set()
    for line in pathlib.Path(f"/proc/{pid}/maps").read_text().splitlines():
        parts = line.split(maxsplit=5)
        if len(parts) == 6 and (re.search(r"\.so(\.|$)", parts[5]) or parts[5] == "[vdso]"):
            names.add(parts[5])
    return sorted(names)


def loader_statistics(ws: Workspace) -> str:
    env = dict(ws.env, LD_DEBUG="statistics")
    done = subprocess.run([ws.vorn, "echo", "hi"], cwd=ws.dir, env=env, capture_output=True,
                          text=True, timeout=DEADLINE, stdin=subprocess.DEVNULL)
    m = re.search(r"total startup time in dynamic loader:\s*([^\n]+)", done.stderr)
    return m.group(1).strip() if m else "?"


def execve_to_connect_ms(argv: list[str], ws: Workspace, port: int) -> float:
    trace = ws.dir.parent / "strace.out"
    subprocess.run(["strace", "-f", "-qq", "--seccomp-bpf", "-ttt", "-e", "trace=execve,connect",
                    "-o", str(trace), *argv], cwd=ws.dir, env=ws.env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True,
                   timeout=DEADLINE)
    start = connect = None
    for line in trace.read_text().splitlines():
        stamp = float(line.split()[1])
        if start is None and "execve(" in line:
            start = stamp
        elif connect is None and "connect(" in line and f"sin_port=htons({port})" in line:
            connect = stamp
    if start is None or connect is None:
        raise RuntimeError("no execve or connect in the trace")
    return (connect - start) * 1e3


def system_calls(argv: list[str], ws: Workspace) -> int:
    """System calls of one run, its children included (strace -c's total)."""
    trace = ws.dir.parent / "strace-c.out"
    subprocess.run(["strace", "-f", "-c", "-o", str(trace), *argv], cwd=ws.dir, env=ws.env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True,
                   timeout=DEADLINE)
    for line in trace.read_text().splitlines():
        if line.rstrip().endswith("total"):
            return int(line.split()[3])
    raise RuntimeError("no total in strace -c's summary")


def allocations(argv: list[str], ws: Workspace, build: pathlib.Path) -> int:
    """Heap allocations of one run, counted by the preloaded counter."""
    out = ws.dir.parent / "allocations.out"
    out.unlink(missing_ok=True)
    env = dict(ws.env, LD_PRELOAD=str(build / "bench" / "vorn-alloc-counter.so"),
               VORN_ALLOC_COUNT_FILE=str(out))
    subprocess.run(argv, cwd=ws.dir, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True, timeout=DEADLINE)
    return int(out.read_text().split()[0])


def instructions(argv: list[str], ws: Workspace) -> int | None:
    """Instructions of one run under callgrind; None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                           *argv], cwd=ws.dir, env=ws.env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          check=True, timeout=DEADLINE)
    m = re.search(r"Collected : (\d+)", done.stderr)
    if not m:
        raise RuntimeError("no instruction count in callgrind's output")
    return int(m.group(1))


def counts_rows(vorn_hi: list[str], client_hi: list[str], ws: Workspace,
                build: pathlib.Path) -> None:
    """What one warm run does, against the minimal client doing the same exchange."""
    for ident, what, count in (
            ("N1", "instructions (callgrind)", lambda a: instructions(a, ws)),
            ("N2", "heap allocations (preloaded counter)", lambda a: allocations(a, ws, build)),
            ("N3", "system calls (strace -f -c)", lambda a: system_calls(a, ws))):
        v, c = count(vorn_hi), count(client_hi)
        if v is None or c is None:
            emit(sbs.row(ident, f"one warm `vorn echo hi`: {what}", "valgrind missing", "-",
                         None))
            continue
        emit(sbs.row(ident, f"one warm `vorn echo hi`: {what}, vorn / minimal client",
                     f"{v} / {c} ({v / max(c, 1):.2f})", "-", None))


def concurrent(ws: Workspace, n: int):
    def run() -> float:
        start = time.perf_counter()
        procs = [subprocess.Popen([ws.vorn, "echo", f"hi {i}"], cwd=ws.dir, env=ws.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL) for i in range(n)]
        outs = [p.communicate(timeout=DEADLINE)[0] for p in procs]
        took = time.perf_counter() - start
        for i, (p, out) in enumerate(zip(procs, outs)):
            if p.returncode != 0 or out != f"hi {i}\n".encode():
                raise RuntimeError(f"launcher {i} of {n}: exit {p.returncode}, output {out!r}")
        return took
    return run


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=30)
    ap.add_argument("--nailgun-port", type=int)
    opts = ap.parse_args()
    build = pathlib.Path(opts.build).resolve()
    work = pathlib.Path(opts.work).resolve()
    runs = opts.runs

    ws = Workspace(work, build, "startup")
    extra: list[Workspace] = []
    try:
        ws.run("echo", "warming up")  # resolves, starts the daemon, writes every cache file
        port = int((ws.daemon_dir / "socketPort").read_text().strip())
        vorn_hi = [ws.vorn, "echo", "hi"]
        client_hi = client_argv(build, ws, ["echo", "hi"])
        for argv in (vorn_hi, client_hi):
            out = subprocess.run(argv, cwd=ws.dir, env=ws.env, capture_output=True, text=True,
                                 timeout=DEADLINE, stdin=subprocess.DEVNULL)
            if out.returncode != 0 or out.stdout != "hi\n":
                raise RuntimeError(f"{argv[0]}: exit {out.returncode}, output {out.stdout!r}")

        r = sbs.alternate(vorn_hi, client_hi, runs=runs, warmup=5, cwd=str(ws.dir), env=ws.env)
        emit(sbs.row("P1", "warm `vorn echo hi` / minimal C client, same exchange", r, "<= 1.3",
                     r.median <= 1.3))

        if opts.nailgun_port:
            ng = ["ng-nailgun", "--nailgun-server", "127.0.0.1", "--nailgun-port",
                  str(opts.nailgun_port), "Echo", "hi"]
            r = sbs.alternate(vorn_hi, ng, runs=runs, warmup=5, cwd=str(ws.dir), env=ws.env)
            emit(sbs.row("P2", "warm `vorn echo hi` / `ng-nailgun Echo hi` on a warm nailgun server",
                         r, "< 1.0", r.median < 1.0))

        # The child JVM's own command line, taken from the running child.
        def child_line(pid: int):
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                for c in children(pid):
                    argv = pathlib.Path(f"/proc/{c}/cmdline").read_bytes().split(b"\0")[:-1]
                    env = pathlib.Path(f"/proc/{c}/environ").read_bytes().split(b"\0")[:-1]
                    cwd = os.readlink(f"/proc/{c}/cwd")
                    if argv and b"java" in argv[0]:
                        return ([a.decode() for a in argv],
                                dict(e.decode().split("=", 1) for e in env if b"=" in e), cwd)
                time.sleep(0.05)
            raise RuntimeError("the --no-daemon child did not show")
        java_argv, java_env, java_cwd = while_running(
            [ws.vorn, "--no-daemon", "sleep", "4000"], ws, child_line)
        task_at = len(java_argv) - 2  # the child's command ends with the task words
        direct = java_argv[:task_at] + ["echo", "hi"]
        if java_argv[task_at:] != ["sleep", "4000"]:
            raise RuntimeError(f"unexpected child command line {java_argv}")
        def run_direct() -> float:
            os.makedirs(java_cwd, exist_ok=True)  # the launcher's run folder, gone after each run
            return sbs.timed_run(direct, cwd=java_cwd, env=java_env)
        r = sbs.alternate([ws.vorn, "--no-daemon", "echo", "hi"], run_direct,
                          runs=max(10, runs // 2), warmup=2, cwd=str(ws.dir), env=ws.env)
        emit(sbs.row("P4", "`vorn --no-daemon echo hi` / its java command run directly", r,
                     "<= 1.03", r.median <= 1.03))

        pairs = [(execve_to_connect_ms(vorn_hi, ws, port), execve_to_connect_ms(client_hi, ws, port))
                 for _ in range(20)]
        ratios = [v / c for v, c in pairs]
        med = statistics.median(ratios)
        emit(sbs.row("P5", "warm road: execve to connect(2) on the daemon port (strace), vorn / "
                           "minimal client",
                     f"{med:.3f} ({min(ratios):.3f}-{max(ratios):.3f}) [vorn "
                     f"{statistics.median(v for v, _ in pairs):.2f} ms, client "
                     f"{statistics.median(c for _, c in pairs):.2f} ms, n=20]", "<= 1.5",
                     med <= 1.5))
        counts_rows(vorn_hi, client_hi, ws, build)

        rss_vorn = statistics.median(sbs.peak_rss_kib(vorn_hi, cwd=str(ws.dir), env=ws.env)
                                     for _ in range(5))
        rss_client = statistics.median(sbs.peak_rss_kib(client_hi, cwd=str(ws.dir), env=ws.env)
                                       for _ in range(5))
        emit(sbs.row("R1", "warm road peak RSS: vorn / minimal client (GNU time, median of 5)",
                     f"{rss_vorn / 1024:.1f} MiB / {rss_client / 1024:.1f} MiB", "-", None))
        objects = while_running([ws.vorn, "echo", "hi", ";", "sleep", "4000"], ws, mapped_objects)
        emit(sbs.row("R2", "warm road shared objects mapped (/proc/<pid>/maps)",
                     f"{len(objects)}: " + ", ".join(os.path.basename(o) for o in objects), "-",
                     None))
        client_objects = while_running(
            client_argv(build, ws, ["echo", "hi", ";", "sleep", "4000"]), ws, mapped_objects)
        emit(sbs.row("R3", "minimal client shared objects mapped", str(len(client_objects)), "-",
                     None))
        emit(sbs.row("R4", "warm road time in the dynamic loader (LD_DEBUG=statistics)",
                     loader_statistics(ws), "-", None))

        # Scaling with the build header's size: a warm workspace (and daemon) of its own for each.
        sized = {}
        for keys in (10, 1000, 10000):
            sized[keys] = Workspace(work, build, f"keys-{keys}")
            extra.append(sized[keys])
            sized[keys].set_header_keys(keys)
            sized[keys].run("echo", "warming up")
        hi = lambda w: [w.vorn, "echo", "hi"]  # noqa: E731
        for keys in (1000, 10000):
            big, small = sized[keys], sized[10]
            r = sbs.alternate(lambda: sbs.timed_run(hi(big), cwd=str(big.dir), env=big.env),
                              lambda: sbs.timed_run(hi(small), cwd=str(small.dir), env=small.env),
                              runs=max(10, runs // 2), warmup=2)
            goal = 3 if keys == 10000 else keys // 10  # linear at most for the smaller one
            emit(sbs.row(f"S{keys}", f"warm `vorn echo hi`, {keys}-key build header / 10 keys",
                         r, f"<= {goal}", r.median <= goal))

        one = concurrent(ws, 1)
        for n in (8, 32):
            r = sbs.alternate(concurrent(ws, n), one, runs=max(5, runs // 4), warmup=1)
            emit(sbs.row(f"C{n}", f"{n} warm launchers at once, all output complete / 1 launcher",
                         r, f"<= {n} (linear)", r.median <= n))
    finally:
        for w in [ws, *extra]:
            w.stop_daemon()


if __name__ == "__main__":
    main()
