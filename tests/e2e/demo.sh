#!/bin/bash
# Shows the program against the stand-in service (a small chat mock).
#
#   tests/e2e/demo.sh [BINARY]
#
# BINARY defaults to build/src/talverin-marindel-desktop. Runs as root in private
# namespaces like the end-to-end tests. When $DISPLAY is set and reachable from there (a
# local X server's socket in /tmp/.X11-unix), the program opens on it and the demo lasts
# until its window is closed. Otherwise it runs on Xvfb, saves a screenshot of the main
# window to ./demo-screenshot.png (or $TALVERIN_DEMO_SCREENSHOT) and stops.
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib/namespace.sh
. "$E2E_DIR/lib/namespace.sh"

die() {
    echo "demo.sh: $*" >&2
    exit 2
}

say() {
    echo "demo: $*"
}

if [ "${1:-}" = "--namespace" ]; then
    shift
    work=$1 host=$2 bin=$3
    # Decided before /tmp becomes private: a local X server's socket file is reachable
    # from this network namespace, its abstract socket and a TCP display are not.
    keep_x11=no
    if [ -n "$DEMO_DISPLAY" ] &&
        DISPLAY=$DEMO_DISPLAY XAUTHORITY=$DEMO_XAUTHORITY xdpyinfo >/dev/null 2>&1; then
        keep_x11=yes
    fi
    ns_prepare "$work" "$host" "$bin" "$keep_x11" >"$work/prepare.log" 2>&1 || {
        cat "$work/prepare.log" >&2
        die "namespace set-up failed"
    }
    # Not exec'd: this shell stays the namespace's first process and reaps the orphans.
    dbus-run-session --config-file="$E2E_DBUS_CONFIG" --dbus-daemon="$E2E_DBUS_DAEMON" \
        -- bash "$0" --session
    exit $?
fi

if [ "${1:-}" = "--session" ]; then
    # shellcheck source=lib/session.sh
    . "$E2E_DIR/lib/session.sh"
    e2e_start_standin || die "the stand-in did not start"
    on_user_display=no
    if [ -n "$DEMO_DISPLAY" ] &&
        DISPLAY=$DEMO_DISPLAY XAUTHORITY=$DEMO_XAUTHORITY xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=$DEMO_DISPLAY XAUTHORITY=$DEMO_XAUTHORITY
        on_user_display=yes
        say "on your display $DISPLAY"
    else
        [ -n "$DEMO_DISPLAY" ] && say "display $DEMO_DISPLAY is not reachable from the namespace"
        e2e_start_display || die "Xvfb or openbox did not start"
        say "on Xvfb"
    fi
    e2e_start_app
    wait_until 60 grep -qx 'GET /app' "$E2E_LOGS/requests.log" || {
        e2e_stop_app
        die "the program never asked the stand-in for /app (logs: $E2E_LOGS)"
    }
    say "the program opened $E2E_ORIGIN/app from the stand-in"
    if [ "$on_user_display" = yes ]; then
        say "close the Talverin window to end the demo"
        wait "$E2E_APP_PID"
        say "the program ended with status $?"
        exit 0
    fi
    main=$(e2e_wait_window "$E2E_TITLE" 30) || {
        e2e_stop_app
        die "no main window titled '$E2E_TITLE' appeared"
    }
    # The agent's report comes once the page has loaded and the injected scripts have run.
    control wait-report snapshot --timeout 20 >/dev/null
    sleep 1
    # Into the work directory: the namespace's /tmp is private, and DEMO_SHOT may lie there.
    import -window "$main" -frame "$E2E_WORK/screenshot.png" 2>/dev/null ||
        e2e_screenshot "$E2E_WORK/screenshot.png"
    e2e_stop_app
    exit 0
fi

[ "$(id -u)" -eq 0 ] || die "needs root for its private namespaces (unshare)"
for tool in unshare ip openssl Xvfb openbox xdotool xprop xwininfo xdpyinfo import dbus-run-session; do
    command -v "$tool" >/dev/null || die "missing tool: $tool"
done
bin=${1:-$E2E_DIR/../../build/src/$E2E_APP_NAME}
[ -x "$bin" ] || die "no executable at $bin (build it first, or pass its path)"
bin=$(readlink -f "$bin")
host=$(e2e_origin_host "$(e2e_origin_of_binary "$bin")")
E2E_VERSION=$(e2e_version_of_binary "$bin")
export E2E_VERSION

export DEMO_DISPLAY=${DISPLAY:-}
export DEMO_XAUTHORITY=${XAUTHORITY:-${HOME:-/root}/.Xauthority}
export DEMO_SHOT=${TALVERIN_DEMO_SCREENSHOT:-$PWD/demo-screenshot.png}
work=$(mktemp -d "${TMPDIR:-/tmp}/talverin-demo.XXXXXX") || die "no temporary directory"
trap 'rm -rf "$work"' EXIT
say "service https://$host served by the stand-in; logs in $work/logs while it runs"
"${E2E_UNSHARE[@]}" bash "$0" --namespace "$work" "$host" "$bin"
rc=$?
if [ -s "$work/screenshot.png" ]; then
    cp "$work/screenshot.png" "$DEMO_SHOT" && say "screenshot saved to $DEMO_SHOT"
fi
exit "$rc"
