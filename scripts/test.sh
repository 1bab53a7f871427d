#!/usr/bin/env bash
# Installs what is missing, checks the house format and the include layers, builds with g++ and
# runs the whole CTest suite (every label: unit, integration, e2e, reliability).
#   scripts/test.sh --all   also builds and runs the suite with clang, under AddressSanitizer
#                           and UndefinedBehaviorSanitizer, and under ThreadSanitizer, and builds
#                           the tree as a subproject: what CI runs (.ci/run).
# VORN_JOBS=N caps both the compile jobs and the tests run at once (default: every core).
# Ends with one line "N passed, N failed, N skipped"; exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."

all=false
case "${1:-}" in
  "") ;;
  --all) all=true ;;
  -h | --help)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "usage: scripts/test.sh [--all]" >&2
    exit 2
    ;;
esac

jobs=${VORN_JOBS:-$(nproc)}
export VORN_JOBS=$jobs

bash scripts/setup.sh || { echo "0 passed, 1 failed, 0 skipped"; exit 1; }

passed=0
failed=0
skipped=0
status=0

# One check outside CTest: counts as one pass or one failure.
check() {
  local what=$1; shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "$what"
    failed=$((failed + 1)); status=1
  fi
}

# Adds one CTest run's counts from its log. CTest's "out of N" includes the tests that did not
# run (skipped or disabled): those are listed under "The following tests did not run:", one a
# line, and are counted apart rather than as passes.
count_ctest_log() {
  local log=$1 line nfail total nskip
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [[ -z "$line" ]]; then
    # No summary: the run broke off, or the suite registered no tests; neither is a pass.
    failed=$((failed + 1)); status=1
    return
  fi
  nfail=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  nskip=$(awk '/^The following tests did not run:/ {on = 1; next}
               on && /^[[:space:]]+[0-9]+ - / {n++; next}
               {on = 0}
               END {print n + 0}' "$log")
  passed=$((passed + total - nfail - nskip))
  failed=$((failed + nfail))
  skipped=$((skipped + nskip))
}

run_suite() {
  local dir=$1; shift
  if ! bash scripts/build.sh "$dir" "$@"; then
    echo "build of $dir failed"
    failed=$((failed + 1)); status=1; return
  fi
  local log="$dir/ctest.log"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 900) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  count_ctest_log "$log"
  if [[ $rc -ne 0 ]]; then status=1; fi
}

# The house format (.clang-format) over every tracked C++ file.
format_check() { git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror; }
check "format check failed: run clang-format -i on the files above" format_check

# Every include of a layer names only itself and the layers it links (scripts/check-layers.py).
check "layer check failed: move the include, or the code, to a layer that may use it" \
  python3 scripts/check-layers.py

# The tree must also build as a subproject of an outside CMake project (tests/subproject), here
# in Release, whose deeper inlining brings warnings of its own: the executable and a test binary
# are built and run there.
subproject_check() {
  local dir=build-subproject extra=()
  if [[ "${CI:-}" == "true" ]]; then extra+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON); fi
  cmake -S tests/subproject -B "$dir" -G Ninja -DVORN_TREE="$PWD" -DCMAKE_BUILD_TYPE=Release \
      -DVORN_BUILD_BENCH=OFF "${extra[@]}" >/dev/null &&
    cmake --build "$dir" -j "$jobs" --target vorn vorn_shared_tests &&
    test -x "$dir/vorn/vorn" && "$dir/vorn/tests/shared/vorn_shared_tests" --gtest_brief=1
}
if $all; then
  check "subproject check failed: the tree does not build under add_subdirectory" subproject_check
fi

run_suite build
if $all; then
  CC=clang CXX=clang++ run_suite build-clang -DVORN_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build-asan -DVORN_SANITIZE=ON -DVORN_BUILD_BENCH=OFF
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp" \
    run_suite build-tsan -DVORN_SANITIZE_THREAD=ON -DVORN_BUILD_BENCH=OFF
fi

echo "$passed passed, $failed failed, $skipped skipped"
exit $status
