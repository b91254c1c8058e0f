#!/usr/bin/env bash
# The whole test run on a fresh Debian 12 machine: install, build, then every suite.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/deps.sh" || exit 1
BUILD_DIR=$build bash "$root/scripts/build.sh" || exit 1

# Inside the test command nothing passes unrun: an end-to-end case, the install test's case
# or the start-up benchmark that cannot run (a missing tool or program) fails with its reason.
export TALVERIN_E2E_STRICT=1

# What a test runner prints when it passed over a test or a benchmark gave up; the runners
# themselves still exit 0 then.
GTEST_SKIPS='^\[  SKIPPED \]'
UNITTEST_SKIPS='skipped=[0-9]'
NODE_SKIPS='^ℹ (skipped|todo) [1-9]'
BENCH_SKIPS='ERROR OCCURRED'

results=()
# run_suite NAME SKIPS CMD...: CMD's status decides, and a line of its output that matches the
# extended regular expression SKIPS (when not empty) fails the suite too.
run_suite() {
  local name=$1 skips=$2 log status
  shift 2
  echo "=== $name ==="
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] && [ -n "$skips" ] && grep -Eq "$skips" "$log"; then
    echo "test.sh: $name passed over what it should have run:"
    grep -E "$skips" "$log"
    status=1
  fi
  rm -f "$log"
  if [ "$status" -eq 0 ]; then results+=("PASS $name"); else results+=("FAIL $name"); fi
}

run_suite "unit tests" "$GTEST_SKIPS" "$build/tests/unit/unit_tests" --gtest_brief=1
run_suite "portable scanner unit tests" "$GTEST_SKIPS" \
  "$build/tests/unit/update_policy_portable_tests" --gtest_brief=1
run_suite "backend unit tests" "$GTEST_SKIPS" "$build/tests/unit/framework_gtk_tests" --gtest_brief=1
run_suite "unit tests under ASan and UBSan" "$GTEST_SKIPS" bash "$root/scripts/sanitized-unit-tests.sh" \
  "${ASAN_BUILD_DIR:-$root/build-asan}"
run_suite "floors check" "$UNITTEST_SKIPS" python3 "$root/tests/floors/test_check_floors.py"
run_suite "Windows sources (mingw-w64)" "" bash "$root/scripts/check-windows.sh"
run_suite "page tests" "$NODE_SKIPS" bash "$root/tests/pages/run.sh"
run_suite "fuzzing" "" bash "$root/fuzz/run-fuzz.sh" "${FUZZ_SECONDS:-30}"
run_suite "update policy benchmark" "$BENCH_SKIPS" "$build/bench/update_policy_bench" --benchmark_min_time=0.2
run_suite "end-to-end tests" "" bash "$root/tests/e2e/run.sh" "$build/src/talverin-marindel-desktop"
run_suite "install" "" bash "$root/tests/install/run.sh" "$build"
run_suite "start-up benchmark" "" bash "$root/bench/startup/run.sh" "$build/src/talverin-marindel-desktop"

echo "=== summary ==="
failed=0
for r in "${results[@]}"; do
  echo "$r"
  case $r in FAIL*) failed=1 ;; esac
done
exit $failed
