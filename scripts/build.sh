#!/usr/bin/env bash
# Configures and builds into build/ (or into the folder given as $1, with extra CMake flags after it).
# VORN_JOBS caps the parallel compile jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
extra=()
if [[ "${CI:-}" == "true" ]]; then extra+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON); fi
cmake -S . -B "$dir" -G Ninja "${extra[@]}" "$@" >/dev/null
cmake --build "$dir" -j "${VORN_JOBS:-$(nproc)}"
