# From the application page the user goes to /app?room=7, then to /app?room=8, and back
# through the history to /app?room=7. Main shows a page of the service there: F5 reloads
# /app?room=7 rather than loading the start page /app.
E2E_CASE_TIMEOUT=120

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

requests_of() {
    grep -cxF "GET $1" "$E2E_LOGS/requests.log"
}

requests_above() {
    [ "$(requests_of "$1")" -gt "$2" ]
}

shows() {
    [ "$(control eval 'return location.search' --timeout 5 2>/dev/null)" = "\"$1\"" ]
}

# go SCRIPT QUERY: the page runs SCRIPT, a navigation, and main then shows /app with QUERY.
go() {
    control eval "setTimeout(function () { $1; }, 100); return 1" >/dev/null || return 1
    wait_until 30 shows "$2"
}

case_run() {
    local rooms apps
    FW_STARTUP_TRACE=1 e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    e2e_wait_fresh_snapshot 1 30 || { fail "the service page sent no report"; return; }
    go 'location.href = "/app?room=7"' '?room=7' || { fail "main did not show /app?room=7"; return; }
    go 'location.href = "/app?room=8"' '?room=8' || { fail "main did not show /app?room=8"; return; }
    go 'history.back()' '?room=7' || { fail "the step back did not show /app?room=7"; return; }

    rooms=$(requests_of '/app?room=7')
    apps=$(e2e_app_requests)
    e2e_activate_window "$MAIN"
    xdotool key --clearmodifiers F5
    wait_until 15 requests_above '/app?room=7' "$rooms" || {
        fail "F5 after the step back did not reload /app?room=7; trace: $(grep 'fw-trace .* reload key' "$E2E_LOGS/app.err" | tail -n 1)"
        return
    }
    [ "$(e2e_app_requests)" -eq "$apps" ] || { fail "F5 after the step back loaded the start page /app"; return; }
    wait_until 30 shows '?room=7' || { fail "the reloaded /app?room=7 does not answer"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
