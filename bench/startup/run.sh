#!/bin/bash
# Start-up benchmark: time from exec to the service page's load event and the memory of the
# whole process tree, ours against WebKit's own MiniBrowser, in the end-to-end namespace.
#
#   bench/startup/run.sh [BINARY]
#
# BINARY defaults to build/src/talverin-marindel-desktop. Prints the runs, the medians, the
# ratios ours/reference and where our start spends its time; asserts nothing about time.
# Exit status 1 only when the benchmark could not measure (a browser never loaded the
# page; with TALVERIN_E2E_STRICT=1, as in the test command, also when the reference browser
# is missing). BENCH_RUNS (default 5) measured runs of each, after BENCH_WARM_UP (default 1).
# Logs of every run stay in bench/startup/out/ (or $TALVERIN_BENCH_OUT).
set -u
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$BENCH_DIR/../.." && pwd)
export BENCH_DIR
# shellcheck source=../../tests/e2e/lib/namespace.sh
. "$REPO/tests/e2e/lib/namespace.sh"

die() {
    echo "startup benchmark: $*" >&2
    exit 2
}

[ "$(id -u)" -eq 0 ] || die "needs root for its private namespaces (unshare)"
for tool in unshare ip openssl Xvfb openbox xdpyinfo xprop dbus-run-session; do
    command -v "$tool" >/dev/null || die "missing tool: $tool"
done
[ -n "$(e2e_python)" ] || die "missing tool: python3"

bin=${1:-$REPO/build/src/$E2E_APP_NAME}
[ -x "$bin" ] || die "no executable at $bin (build it first, or pass its path)"
bin=$(readlink -f "$bin")
host=$(e2e_origin_host "$(e2e_origin_of_binary "$bin")")
# The harness's window title and the stand-in's download scenarios take the build's version.
E2E_VERSION=$(e2e_version_of_binary "$bin")
export E2E_VERSION
work=$(readlink -m "${TALVERIN_BENCH_OUT:-$BENCH_DIR/out}")
rm -rf "$work"
mkdir -p "$work/logs"

echo "startup benchmark: $bin against the stand-in at https://$host/app"
timeout -k 5 "${BENCH_TIMEOUT:-600}" "${E2E_UNSHARE[@]}" \
    bash "$REPO/tests/e2e/lib/case.sh" "$work" "$host" "$bin" "$BENCH_DIR/case.sh" \
    >"$work/logs/runner.log" 2>&1 </dev/null
rm -rf "$work/app"
[ -f "$work/summary.txt" ] && cat "$work/summary.txt"
verdict=$(head -n 1 "$work/result" 2>/dev/null)
case $verdict in
PASS*) exit 0 ;;
*)
    echo "startup benchmark failed: ${verdict:-no verdict} [logs: $work/logs]"
    exit 1
    ;;
esac
