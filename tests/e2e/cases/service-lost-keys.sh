# Main's web process dies again and again: main returns to the service each time, later and
# later (at once, then after 1, 2, 4 and 8 s). After the sixth loss the return waits 16 s; F5
# brings the service back at once, and the waiting return is dropped: nothing reloads the page
# behind the user's back once it is there.
#
# A fresh web process starts inside its sandbox; on a busy machine that alone takes seconds,
# hence the generous waits.
E2E_CASE_TIMEOUT=240

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

losses() {
    grep -c 'fw-trace .* page lost main$' "$E2E_LOGS/app.err"
}

losses_above() {
    [ "$(losses)" -gt "$1" ]
}

# Kills the web process of the service page and waits until main heard of it; the reports
# are marked first, so the next snapshot is of the page that comes back.
lose_page() {
    local pid seen
    seen=$(losses)
    pid=$(e2e_service_web_process) || return 1
    e2e_mark_reports || return 1
    e2e_log "killing the service page's web process $pid"
    kill -KILL "$pid"
    wait_until 15 losses_above "$seen"
}

case_run() {
    local round
    FW_STARTUP_TRACE=1 e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 30 >/dev/null || { fail "the service page sent no report"; return; }
    for round in 1 2 3 4 5; do
        lose_page || { fail "could not end the service page's web process"; return; }
        control wait-report snapshot --timeout 45 >/dev/null || { fail "main did not return to the service ($round)"; return; }
    done

    lose_page || { fail "could not end the service page's web process"; return; }
    e2e_activate_window "$MAIN"
    xdotool key --clearmodifiers F5
    wait_until 5 grep -q 'fw-trace .* reload key: start page main$' "$E2E_LOGS/app.err" || {
        fail "F5 on the lost page did not load the application page; trace: $(grep 'fw-trace .* reload key' "$E2E_LOGS/app.err" | tail -n 1)"
        return
    }
    control wait-report snapshot --timeout 30 >/dev/null || {
        e2e_screenshot "$E2E_LOGS/lost.png"
        fail "F5 on the lost page did not bring the service back"
        return
    }
    e2e_app_page_stays 20 || { fail "the waiting return reloaded the service page after F5 had brought it back"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
