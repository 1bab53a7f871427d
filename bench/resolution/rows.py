#!/usr/bin/env python3
"""Resolution and archive unpacking beside the plain tools that move the same bytes.

    python3 bench/resolution/rows.py --build build-release [--table] [--runs 20]

Builds module graphs of 50, 200 and 800 modules (a root com.tavoris:vorn-runner-daemon_3:1.0,
a fifth of them in a middle layer of eight dependencies each, the rest shared leaves; every
module a POM and a 128 KiB jar with their .sha1 files) and a JDK-like .tar.gz of about 50 MiB,
serves them from a threaded HTTP server on 127.0.0.1 (port 0) and measures through
vorn_resolution_tool:
  - cold resolveVornDaemon (empty caches) / curl --parallel of the same files, 6 at a time (the
    download cache's parallelism);
  - warm resolveVornDaemon with its cache file present (median of in-process calls);
  - the archive unpacked into an empty archive cache (download cache warm) / tar xzf;
  - how cold and warm (download cache full, no cache file) resolution grow with the graph.
Prints one JSON line per row (`{"row": [...]}`), or the Markdown table with --table. The server
and every scratch folder go away at the end, whatever happens.
"""

from __future__ import annotations

import argparse
import functools
import hashlib
import http.server
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(HERE))
import sidebyside as sbs  # noqa: E402

PARALLEL = 6  # CacheSettings::parallel
JAR_BYTES = 128 * 1024


# ---------------------------------------------------------------- fixtures

def write(path: str, data: bytes, sha1: bool = True) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if sha1:
        with open(path + ".sha1", "w") as f:
            f.write(hashlib.sha1(data).hexdigest() + "\n")


def pom(org: str, name: str, deps: list) -> bytes:
    x = ['<?xml version="1.0" encoding="UTF-8"?>', "<project>",
         "  <modelVersion>4.0.0</modelVersion>", f"  <groupId>{org}</groupId>",
         f"  <artifactId>{name}</artifactId>", "  <version>1.0</version>"]
    if deps:
        x.append("  <dependencies>")
        for o, n in deps:
            x += ["    <dependency>", f"      <groupId>{o}</groupId>",
                  f"      <artifactId>{n}</artifactId>", "      <version>1.0</version>",
                  "    </dependency>"]
        x.append("  </dependencies>")
    x.append("</project>")
    return ("\n".join(x) + "\n").encode()


def add_module(repo: str, org: str, name: str, deps: list) -> None:
    base = os.path.join(repo, *org.split("."), name, "1.0", f"{name}-1.0")
    write(base + ".pom", pom(org, name, deps))
    write(base + ".jar", (f"{org}:{name} ".encode() * (JAR_BYTES // 16 + 1))[:JAR_BYTES])


def make_graph(repo: str, modules: int) -> None:
    """modules = 1 root + mids + leaves, leaves four times the mids (50: 9 and 40)."""
    mids = (modules - 1) // 5
    leaves = modules - 1 - mids
    for i in range(leaves):
        add_module(repo, "org.leaf", f"leaf{i}", [])
    for i in range(mids):
        add_module(repo, "org.mid", f"mid{i}",
                   [("org.leaf", f"leaf{(i * 5 + j) % leaves}") for j in range(8)])
    add_module(repo, "com.tavoris", "vorn-runner-daemon_3",
               [("org.mid", f"mid{i}") for i in range(mids)])


def make_jdk_archive(path: str, scratch: str) -> None:
    """A .tar.gz shaped like a JDK (bin, lib with a large modules file, legal with links,
    include), about 50 MiB, its content compressing about two to one."""
    rnd = random.Random(14)
    top = os.path.join(scratch, "jdk-25")

    def content(size: int) -> bytes:
        parts, done = [], 0
        while done < size:
            parts.append(rnd.randbytes(2048))
            parts.append(b"\0\1\2\3 text " * 186)
            done += 4096
        return b"".join(parts)[:size]

    def put(rel: str, size: int, mode: int = 0o644) -> None:
        write(os.path.join(top, rel), content(size), sha1=False)
        os.chmod(os.path.join(top, rel), mode)

    put("lib/modules", 64 << 20)
    for i in range(40):
        put(f"bin/tool{i}", rnd.randrange(8 << 10, 64 << 10), 0o755)
    for i in range(160):
        put(f"lib/lib{i}.so", rnd.randrange(16 << 10, 400 << 10), 0o755)
    for i in range(60):
        put(f"include/h{i}.h", rnd.randrange(1 << 10, 16 << 10))
    for i in range(300):
        put(f"legal/java.mod{i % 60}/NOTICE{i}", rnd.randrange(512, 4 << 10))
    for i in range(60):
        os.symlink(f"../java.mod0/NOTICE{i * 5}", os.path.join(top, "legal", f"java.mod{i}",
                                                               "LICENSE"))
    os.symlink("lib/lib0.so", os.path.join(top, "release-lib"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["tar", "czf", path, "-C", scratch, "jdk-25"], check=True)
    shutil.rmtree(top)


# ---------------------------------------------------------------- server

class Server:
    """A threaded HTTP/1.1 server for a folder on 127.0.0.1; records the paths it served."""

    def __init__(self, root: str):
        served = self._served = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            # Headers and body go out in separate writes: with Nagle on, each response on a
            # kept-alive connection would wait for the client's delayed ACK (40 ms).
            disable_nagle_algorithm = True

            def log_request(self, code="-", size="-"):
                if self.command == "GET" and str(code) == "200":
                    served.append(self.path)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=root))
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def reset(self) -> None:
        self._served.clear()

    def served(self) -> list:
        return list(self._served)

    def stop(self) -> None:
        self.httpd.shutdown()
        self.httpd.server_close()


# ---------------------------------------------------------------- runs

class Scratch:
    """Fresh folders for one run each, removed after the run (outside the timing)."""

    def __init__(self, base: str):
        self.base = base
        self.n = 0

    def fresh(self) -> str:
        self.n += 1
        path = os.path.join(self.base, f"run{self.n}")
        os.makedirs(path)
        return path


def timed_fresh(scratch: Scratch, argv_for):
    """A side for sbs.alternate: argv_for(folder) timed in a fresh folder, removed after."""

    def run() -> float:
        folder = scratch.fresh()
        try:
            return sbs.timed_run(argv_for(folder))
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    return run


def median_time(side, runs: int, warmup: int) -> float:
    for _ in range(warmup):
        side()
    return statistics.median(side() for _ in range(runs))


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="a Release build folder")
    p.add_argument("--table", action="store_true", help="print a Markdown table")
    p.add_argument("--runs", type=int, default=20)
    p.add_argument("--warmup", type=int, default=3)
    p.add_argument("--sizes", default="50,200,800", help="graph sizes (the first is the P6 one)")
    args = p.parse_args()
    tool = os.path.join(os.path.abspath(args.build), "bench", "resolution", "vorn_resolution_tool")
    if not os.path.exists(tool):
        raise SystemExit(f"missing {tool}")

    # A TERM (from a runner stopping us) unwinds through the finally below like an interrupt.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    rows = []
    work = tempfile.mkdtemp(prefix="vorn-resolution-")
    server = None
    try:
        repo = os.path.join(work, "repo")
        sizes = [int(s) for s in args.sizes.split(",")]
        for n in sizes:
            make_graph(os.path.join(repo, f"g{n}"), n)
        make_jdk_archive(os.path.join(repo, "jdk", "jdk-25.tar.gz"), work)
        server = Server(repo)
        scratch = Scratch(os.path.join(work, "runs"))

        cold, warm = {}, {}
        for n in sizes:
            url = f"{server.url}/g{n}"
            # What a cold resolution downloads, for curl to fetch too.
            server.reset()
            probe = scratch.fresh()
            got = subprocess.run([tool, "daemon", url, probe + "/cache", probe + "/out"],
                                 check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 text=True).stdout
            if int(got) != n:
                raise SystemExit(f"the {n}-module graph resolved to {got.strip()} files")
            files = server.served()
            shutil.rmtree(probe)

            def daemon_argv(folder, url=url):
                return [tool, "daemon", url, folder + "/cache", folder + "/out"]

            def curl_argv(folder, files=files):
                argv = ["curl", "--parallel", "--parallel-max", str(PARALLEL),
                        "--no-progress-meter", "--fail", "--create-dirs"]
                for i, f in enumerate(files):
                    argv += ["-o", f"{folder}/{i}", server.url + f]
                return argv

            runs = args.runs if n == sizes[0] else max(5, args.runs // 4)
            r = sbs.alternate(timed_fresh(scratch, daemon_argv), timed_fresh(scratch, curl_argv),
                              runs=runs, warmup=args.warmup)
            cold[n] = r.a_median
            if n == sizes[0]:
                rows.append(sbs.row("P6", f"cold resolveVornDaemon, {n} modules ({len(files)} "
                                          f"files) / curl --parallel-max {PARALLEL}", r, "<= 1.05",
                                    r.median <= 1.05))

            # Warm: the download cache full, no launcher cache file (the resolver runs).
            full = scratch.fresh()
            subprocess.run(daemon_argv(full), check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            server.reset()

            def warm_run(full=full, url=url):
                shutil.rmtree(full + "/out", ignore_errors=True)
                return sbs.timed_run([tool, "daemon", url, full + "/cache", full + "/out"])

            warm[n] = median_time(warm_run, runs, args.warmup)
            if server.served():
                raise SystemExit(f"a warm resolution downloaded {server.served()[:3]}")

            if n == sizes[0]:
                out = subprocess.run([tool, "warm", url, full + "/cache", full + "/out", "200"],
                                     check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True).stdout
                micros = float(out)
                rows.append(sbs.row("P6", f"warm resolveVornDaemon, cache file present "
                                          f"({n} modules, median of 200 calls)",
                                    f"{micros:.0f} us", "< 1 ms", micros < 1000))
            shutil.rmtree(full)

        for label, times in (("cold", cold), ("warm", warm)):
            base = sizes[0]
            for n in sizes:
                growth = times[n] / times[base]
                rows.append(sbs.row("S", f"{label} resolution, {n} modules",
                                    f"{times[n] * 1e3:.1f} ms (x{growth:.2f} of {base} for "
                                    f"x{n / base:.0f} modules)", "at most linear",
                                    growth <= n / base))

        # The archive: download cache warm (primed once), archive cache empty in every run.
        archive_url = f"{server.url}/jdk/jdk-25.tar.gz"
        archive_file = os.path.join(repo, "jdk", "jdk-25.tar.gz")
        primed = scratch.fresh()
        subprocess.run([tool, "unpack", archive_url, primed], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.reset()

        def unpack_run():
            shutil.rmtree(primed + "/arc", ignore_errors=True)
            took = sbs.timed_run([tool, "unpack", archive_url, primed])
            return took

        def tar_run():
            folder = scratch.fresh()
            try:
                return sbs.timed_run(["tar", "xzf", archive_file, "-C", folder])
            finally:
                shutil.rmtree(folder, ignore_errors=True)

        r = sbs.alternate(unpack_run, tar_run, runs=args.runs, warmup=args.warmup)
        if server.served():
            raise SystemExit("unpacking with a warm download cache downloaded the archive")
        mib = os.path.getsize(archive_file) / (1 << 20)
        rows.append(sbs.row("P6", f"JDK-like archive ({mib:.0f} MiB .tar.gz) into the archive "
                                  f"cache / tar xzf", r, "<= 1.1", r.median <= 1.1))
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)

    sbs.emit_rows(rows, args.table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
