#!/usr/bin/env bash
# The whole test run on a fresh Debian 12 machine: install, build, then every suite.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/deps.sh" || exit 1
BUILD_DIR=$build bash "$root/scripts/build.sh" || exit 1

results=()
run_suite() {
  local name=$1; shift
  echo "=== $name ==="
  if "$@"; then results+=("PASS $name"); else results+=("FAIL $name"); fi
}

run_suite "unit tests" "$build/tests/unit/unit_tests" --gtest_brief=1
run_suite "portable scanner unit tests" "$build/tests/unit/update_policy_portable_tests" --gtest_brief=1
run_suite "backend unit tests" "$build/tests/unit/framework_gtk_tests" --gtest_brief=1
run_suite "unit tests under ASan and UBSan" bash "$root/scripts/sanitized-unit-tests.sh" \
  "${ASAN_BUILD_DIR:-$root/build-asan}"
run_suite "floors check" python3 "$root/tests/floors/test_check_floors.py"
run_suite "Windows sources (mingw-w64)" bash "$root/scripts/check-windows.sh"
run_suite "page tests" bash "$root/tests/pages/run.sh"
run_suite "fuzzing" bash "$root/fuzz/run-fuzz.sh" "${FUZZ_SECONDS:-30}"
run_suite "update policy benchmark" "$build/bench/update_policy_bench" --benchmark_min_time=0.2
run_suite "end-to-end tests" bash "$root/tests/e2e/run.sh" "$build/src/talverin-marindel-desktop"
run_suite "install" bash "$root/tests/install/run.sh" "$build"
run_suite "start-up benchmark" bash "$root/bench/startup/run.sh" "$build/src/talverin-marindel-desktop"

echo "=== summary ==="
failed=0
for r in "${results[@]}"; do
  echo "$r"
  case $r in FAIL*) failed=1 ;; esac
done
exit $failed
