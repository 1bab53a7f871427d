#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole CTest suite four times: plain with g++,
# plain with clang, under AddressSanitizer and UndefinedBehaviorSanitizer, and under
# ThreadSanitizer. Ends with one line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || { echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
status=0

run_suite() {
  local dir=$1; shift
  if ! bash scripts/build.sh "$dir" "$@"; then
    echo "build of $dir failed"
    failed=$((failed + 1)); status=1; return
  fi
  local log="$dir/ctest.log"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 900) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line total nfail
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [[ -n "$line" ]]; then
    nfail=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - nfail))
    failed=$((failed + nfail))
  elif ! grep -q "No tests were found" "$log"; then
    failed=$((failed + 1))
  fi
  if [[ $rc -ne 0 ]]; then status=1; fi
}

# The house format (.clang-format) over every tracked C++ file counts as one check.
if git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror; then
  passed=$((passed + 1))
else
  echo "format check failed: run clang-format -i on the files above"
  failed=$((failed + 1)); status=1
fi

# Every include of a layer names only itself and the layers it links (scripts/check-layers.py):
# one check.
if python3 scripts/check-layers.py; then
  passed=$((passed + 1))
else
  echo "layer check failed: move the include, or the code, to a layer that may use it"
  failed=$((failed + 1)); status=1
fi

# The tree must also build as a subproject of an outside CMake project (tests/subproject), here
# in Release, whose deeper inlining brings warnings of its own: the executable and a test binary
# are built and run there; that counts as one check.
subproject_check() {
  local dir=build-subproject extra=()
  if [[ "${CI:-}" == "true" ]]; then extra+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON); fi
  cmake -S tests/subproject -B "$dir" -G Ninja -DVORN_TREE="$PWD" -DCMAKE_BUILD_TYPE=Release \
      -DVORN_BUILD_BENCH=OFF "${extra[@]}" >/dev/null &&
    cmake --build "$dir" -j "${VORN_JOBS:-$(nproc)}" --target vorn vorn_shared_tests &&
    test -x "$dir/vorn/vorn" && "$dir/vorn/tests/shared/vorn_shared_tests" --gtest_brief=1
}
if subproject_check; then
  passed=$((passed + 1))
else
  echo "subproject check failed: the tree does not build under add_subdirectory"
  failed=$((failed + 1)); status=1
fi

run_suite build
CC=clang CXX=clang++ run_suite build-clang -DVORN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DVORN_SANITIZE=ON -DVORN_BUILD_BENCH=OFF
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp" \
  run_suite build-tsan -DVORN_SANITIZE_THREAD=ON -DVORN_BUILD_BENCH=OFF

echo "$passed passed, $failed failed"
exit $status
