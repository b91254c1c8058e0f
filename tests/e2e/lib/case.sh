#!/bin/bash
# One test case in its own namespace: case.sh WORK HOST BINARY CASE_FILE
# Started by run.sh inside "${E2E_UNSHARE[@]}". The first pass prepares the namespace and starts
# a session bus around the second, which starts the stand-in and the display and runs
# the case's function `case_run`. The verdict is written to WORK/result.
work=$1 host=$2 bin=$3 case_file=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=namespace.sh
. "$here/namespace.sh"

if [ -z "${E2E_SESSION:-}" ]; then
    # The case file is read after /tmp turned private.
    export E2E_KEEP_PATHS=${E2E_KEEP_PATHS:+$E2E_KEEP_PATHS:}$(dirname "$(readlink -f "$case_file")")
    ns_prepare "$work" "$host" "$bin" || {
        printf 'FAIL namespace set-up failed (see logs/runner.log)\n' >"$work/result"
        exit 1
    }
    export E2E_SESSION=1
    # Not exec'd: this shell stays the namespace's first process and reaps the orphans.
    dbus-run-session --config-file="$E2E_DBUS_CONFIG" --dbus-daemon="$E2E_DBUS_DAEMON" \
        -- bash "${BASH_SOURCE[0]}" "$@"
    exit $?
fi

# shellcheck source=session.sh
. "$here/session.sh"

setup() {
    e2e_start_standin || {
        fail "harness: the stand-in did not start"
        return 1
    }
    e2e_start_display || {
        fail "harness: the X display or window manager did not start"
        return 1
    }
}

if setup; then
    # shellcheck source=/dev/null
    . "$case_file"
    case_run
    rc=$?
    [ "$rc" -eq 0 ] && e2e_result PASS
    e2e_result "FAIL case ended with status $rc"
fi
e2e_stop_app 2>/dev/null
e2e_screenshot "$E2E_LOGS/final.png" 2>/dev/null
exit 0
