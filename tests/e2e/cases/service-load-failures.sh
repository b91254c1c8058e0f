# Every way of getting no page of the service is a failed load that main retries, and none is
# taken for a page: from the first load on, the service answers with headers cut short and a
# clean TLS close (the engine calls that a finished, empty page): main retries it and the
# update check does not start. Then, each time with F5 on the page main was left with, which
# loads the application page at once: bytes that are no HTTP, a connection that ends
# unanswered, a request that is never answered (stopped after 30 s), and the network process
# killed under a load. Each counts as a failure (the framework's trace says when main waits
# for its next retry). Last the service serves again: main shows it, and the update check
# runs once, after that page.
E2E_CASE_TIMEOUT=200

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

# The framework's trace line of each wait for a retry, whatever its length.
retry_waits() {
    grep -c 'fw-trace .* page load retry in main [0-9]*$' "$E2E_LOGS/app.err"
}

retry_waits_above() {
    [ "$(retry_waits)" -gt "$1" ]
}

app_requests_above() {
    [ "$(e2e_app_requests)" -gt "$1" ]
}

press_f5() {
    e2e_activate_window "$MAIN"
    xdotool key --clearmodifiers F5
}

# fails_with MODE SECONDS [ACTION]: GET /app answers as MODE; F5 loads the application page,
# ACTION (if any) runs once its request arrived, and within SECONDS main counts the failure.
fails_with() {
    local mode=$1 seconds=$2 action=${3:-} waits requests
    control app-page "$mode" || { fail "the stand-in has no app-page mode $mode"; return 1; }
    waits=$(retry_waits)
    requests=$(e2e_app_requests)
    press_f5
    wait_until 10 app_requests_above "$requests" || { fail "$mode: F5 did not load the application page"; return 1; }
    [ -z "$action" ] || $action
    wait_until "$seconds" retry_waits_above "$waits" || {
        e2e_screenshot "$E2E_LOGS/$mode.png"
        fail "$mode: main did not count the load as failed; trace: $(grep 'fw-trace .* page load' "$E2E_LOGS/app.err" | tail -n 3 | tr '\n' ';')"
        return 1
    }
    e2e_log "$mode: counted as a failed load"
}

kill_network_processes() {
    e2e_kill_processes network || return 0
}

case_run() {
    control scenario newer
    control app-page headers-cut || { fail "the stand-in cannot cut the headers short"; return; }
    FW_STARTUP_TRACE=1 e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    wait_until 20 retry_waits_above 0 || { fail "headers cut short: main did not count the load as failed"; return; }
    grep -q 'fw-trace .* page load finished empty main' "$E2E_LOGS/app.err" || {
        fail "headers cut short: the trace does not say why the load failed"
        return
    }
    sleep 2
    ! grep -qx 'GET /download' "$E2E_LOGS/requests.log" || { fail "the empty page started the update check"; return; }

    fails_with not-http 15 || return
    fails_with drop 15 || return
    fails_with hang 50 || return
    grep -q 'fw-trace .* page load unanswered' "$E2E_LOGS/app.err" || { fail "hang: not stopped for want of an answer"; return; }
    if [ -n "$(e2e_network_processes)" ]; then
        # WebKit mostly fails the load with its internal error at once; now and then it asks
        # again from a new network process, and that load is stopped unanswered after 30 s.
        fails_with hang 45 kill_network_processes || return
    else
        fail "found no network process of the program"
        return
    fi

    control app-page serve
    e2e_mark_reports || { fail "could not mark the reports"; return; }
    press_f5
    control wait-report loaded --timeout 30 >/dev/null || { fail "main did not show the service once it served again"; return; }
    wait_until 15 grep -qx 'GET /download' "$E2E_LOGS/requests.log" || { fail "the update check did not run after the page"; return; }
    [ "$(grep -cx 'GET /download' "$E2E_LOGS/requests.log")" -eq 1 ] || { fail "the update check ran more than once"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
