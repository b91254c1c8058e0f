#!/bin/bash
# End-to-end tests of the real program against the stand-in service.
#
#   tests/e2e/run.sh [BINARY] [CASE...]
#
# BINARY defaults to build/src/talverin-marindel-desktop. CASE names files under
# tests/e2e/cases/ (without .sh); by default all run, in the order below. Each case runs in
# fresh private namespaces (needs root) with its own Xvfb, window manager, session bus,
# HOME and stand-in. One line per case ("PASS name", "FAIL name: why", "SKIP name: why"),
# then "e2e: N passed, M failed[, K skipped]". Exit status 1 when a case failed, 2 when the
# run cannot start (no root, a missing tool, no binary). With TALVERIN_E2E_STRICT=1 (the
# test command sets it) a case that skips fails, with its reason.
#
# The service origin comes from $TALVERIN_E2E_ORIGIN, else the build's CMakeCache.txt,
# else https://talverin.de. Logs and screenshots of each case stay in tests/e2e/out/CASE/
# (or $TALVERIN_E2E_OUT/CASE/).
set -u
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$E2E_DIR/../.." && pwd)
DEFAULT_CASES="harness harness-webkit smoke no-display main-road launcher-released service-page service-links service-frames update-prompt update-no-prompt window-identity about-support about-window about-fallback downloads downloads-wayland downloads-refused downloads-planted downloads-names downloads-long-names downloads-taken downloads-no-rename-flags downloads-cut downloads-coded downloads-quit downloads-killed downloads-network-lost downloads-network-lost-early downloads-end-bounded downloads-end-together downloads-end-signals downloads-end-unheard page-call-flood service-unreachable service-return local-page-csp wayland service-close support-no-browser web-process-killed status-page-killed service-blank service-blank-keys service-load-failures service-network-flap service-lost-keys service-slow-links service-download-keys downloads-fuse downloads-nfs-locks downloads-folder-changes service-no-content service-sign-in service-escape service-history-keys"
CASE_TIMEOUT=${TALVERIN_E2E_CASE_TIMEOUT:-120}

# A case that runs the program many times states its own limit in a line
# "E2E_CASE_TIMEOUT=SECONDS"; $TALVERIN_E2E_CASE_TIMEOUT, when larger, still wins.
case_timeout() {
    local own
    own=$(sed -n 's/^E2E_CASE_TIMEOUT=\([0-9][0-9]*\)$/\1/p' "$1" | head -n 1)
    if [ -n "$own" ] && [ "$own" -gt "$CASE_TIMEOUT" ]; then
        echo "$own"
    else
        echo "$CASE_TIMEOUT"
    fi
}

# shellcheck source=lib/namespace.sh
. "$E2E_DIR/lib/namespace.sh"

die() {
    echo "run.sh: $*" >&2
    exit 2
}

[ "$(id -u)" -eq 0 ] || die "needs root for its private namespaces (unshare)"
for tool in unshare ip openssl Xvfb openbox xdotool wmctrl xprop xwininfo xdpyinfo import dbus-run-session curl gio; do
    command -v "$tool" >/dev/null || die "missing tool: $tool"
done
[ -n "$(e2e_python)" ] || die "missing tool: python3"

bin=${1:-$REPO/build/src/$E2E_APP_NAME}
shift $(($# > 0 ? 1 : 0))
[ -x "$bin" ] || die "no executable at $bin (build it first, or pass its path)"
bin=$(readlink -f "$bin")
cases=${*:-$DEFAULT_CASES}
origin=$(e2e_origin_of_binary "$bin")
host=$(e2e_origin_host "$origin")
E2E_VERSION=$(e2e_version_of_binary "$bin")
export E2E_VERSION
out=$(readlink -m "${TALVERIN_E2E_OUT:-$E2E_DIR/out}")

# The namespaces must leave the machine's own files alone; checked around the whole run.
host_files() {
    md5sum /etc/hosts /etc/ssl/certs/ca-certificates.crt 2>/dev/null
}
host_files_before=$(host_files)

strict=${TALVERIN_E2E_STRICT:-0}
echo "e2e: $bin, service $origin"
passed=0 failed=0 skipped=0
for name in $cases; do
    case_file=$E2E_DIR/cases/$name.sh
    [ -f "$case_file" ] || die "no such case: $name"
    work=$out/$name
    rm -rf "$work"
    mkdir -p "$work/logs"
    limit=$(case_timeout "$case_file")
    timeout -k 5 "$limit" "${E2E_UNSHARE[@]}" bash "$E2E_DIR/lib/case.sh" "$work" "$host" "$bin" "$case_file" \
        >"$work/logs/runner.log" 2>&1 </dev/null
    rc=$?
    verdict=$(head -n 1 "$work/result" 2>/dev/null)
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
        [ -n "$verdict" ] || verdict="FAIL timed out after ${limit}s"
    fi
    [ -n "$verdict" ] || verdict="FAIL no verdict (runner exit $rc, see $work/logs/runner.log)"
    rm -rf "$work/app"
    case $verdict in
    PASS*)
        passed=$((passed + 1))
        echo "PASS $name"
        ;;
    SKIP*)
        if [ "$strict" = 1 ]; then
            failed=$((failed + 1))
            echo "FAIL $name: skipped, and nothing may skip here: ${verdict#SKIP } [logs: $work/logs]"
        else
            skipped=$((skipped + 1))
            echo "SKIP $name: ${verdict#SKIP }"
        fi
        ;;
    *)
        failed=$((failed + 1))
        echo "FAIL $name: ${verdict#FAIL } [logs: $work/logs]"
        ;;
    esac
done

if [ "$(host_files)" != "$host_files_before" ]; then
    echo "FAIL harness-isolation: /etc/hosts or the system CA bundle changed outside the namespace"
    failed=$((failed + 1))
fi

summary="e2e: $passed passed, $failed failed"
[ "$skipped" -gt 0 ] && summary="$summary, $skipped skipped"
echo "$summary"
[ "$failed" -eq 0 ]
