#!/usr/bin/env python3
"""The layer order, held for headers as the linker holds it for symbols.

A layer is a folder of src/ whose CMakeLists.txt calls vorn_layer(<folder> <deps...>); a file
belongs to the deepest layer folder above it. A layer may include its own headers and those of
the layers it depends on, directly or through them (the vorn_* deps of its vorn_layer call):
exactly the libraries it links. Every `#include "x/..."` that names a file under src/ is checked
against that set, so a layer reaching for a later one fails here even where the include folders
would let it compile.

The layer order is the order of the add_subdirectory(src/...) lines of the top CMakeLists.txt
(a layer inside another, resolver/lazy, takes its parent's place); every dep of a vorn_layer call
must name an earlier layer.

Tests: tests/<folder>/ holds the tests of the layer src/<folder>/. A test binary may link earlier
layers beside the one it tests (the RPC client is driven with the exchange's records), so its
includes are held to the order rather than to the dep set: no layer later than the one it tests
(a test that needs a later layer belongs with that layer's tests). A test header included by
folder path (e.g. "rpc/ScriptedPeer.hpp") counts as the layer of its folder. The folders that
test across layers by design (tests/support, e2e, reliability, peer, subproject), bench/ and
fuzz/ are not checked.

Prints each offending include as path:line and exits 1 when there is any.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
TESTS = ROOT / "tests"
SUBDIRECTORY = re.compile(r"^\s*add_subdirectory\(src/([\w/]+)\)", re.M)
LAYER_CALL = re.compile(r"vorn_layer\(\s*([\w/]+)([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_layers():
    """Layer folder -> the folders of the layers it depends on directly."""
    deps = {}
    for cmake in SRC.rglob("CMakeLists.txt"):
        for folder, args in LAYER_CALL.findall(cmake.read_text()):
            deps[folder] = [a for a in args.split() if a.startswith("vorn_")]
    by_target = {"vorn_" + f.replace("/", "_"): f for f in deps}
    return {f: [by_target[t] for t in ts if t in by_target] for f, ts in deps.items()}


def closure(deps):
    """Layer folder -> every layer folder it may include, itself among them."""
    allowed = {}

    def visit(folder, trail):
        if folder in allowed:
            return allowed[folder]
        if folder in trail:
            sys.exit(f"layer cycle: {' -> '.join(trail + [folder])}")
        reach = {folder}
        for dep in deps[folder]:
            reach |= visit(dep, trail + [folder])
        allowed[folder] = reach
        return reach

    for folder in deps:
        visit(folder, [])
    return allowed


def ranks(deps):
    """Layer folder -> its place in the layer order."""
    order = SUBDIRECTORY.findall((ROOT / "CMakeLists.txt").read_text())
    rank = {}
    for folder in deps:
        top = next((o for o in order if folder == o or folder.startswith(o + "/")), None)
        if top is None:
            sys.exit(f"layer {folder} is not added by the top CMakeLists.txt")
        rank[folder] = order.index(top)
    return rank


def layer_of(relative, layers):
    """The deepest layer folder holding the path (relative to src/ or tests/), else None."""
    parts = pathlib.PurePosixPath(relative).parts
    for n in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:n])
        if folder in layers:
            return folder
    return None


def included_layer(name, layers):
    if (SRC / name).is_file() or (TESTS / name).is_file():
        return layer_of(name, layers)
    return None


def main():
    deps = read_layers()
    if not deps:
        sys.exit("no vorn_layer calls found under src/")
    allowed = closure(deps)
    rank = ranks(deps)
    bad = 0
    for folder, direct in sorted(deps.items()):
        for dep in direct:
            if rank[dep] > rank[folder]:
                print(f"src/{folder}: layer {folder} depends on the later layer {dep}")
                bad += 1
    files = [(p, p.relative_to(SRC)) for p in SRC.rglob("*") if p.suffix in (".cpp", ".hpp")]
    files += [(p, p.relative_to(TESTS)) for p in TESTS.rglob("*") if p.suffix in (".cpp", ".hpp")]
    for path, relative in sorted(files):
        own = layer_of(relative.as_posix(), deps)
        if own is None:
            continue
        is_test = path.is_relative_to(TESTS)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = included_layer(match.group(1), deps)
            if target is None:
                continue
            if is_test and rank[target] > rank[own]:
                print(f"{path.relative_to(ROOT)}:{number}: a test of layer {own} includes "
                      f"\"{match.group(1)}\" of the later layer {target}")
                bad += 1
            elif not is_test and target not in allowed[own]:
                print(f"{path.relative_to(ROOT)}:{number}: layer {own} includes "
                      f"\"{match.group(1)}\" of layer {target}, which it does not link")
                bad += 1
    if bad:
        print(f"{bad} include(s) reach outside their layer's dependencies")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
