# A script of the service page keeps sending main to about:blank#N, which main refuses: each
# time main returns to the application page, later and later. With a return waiting, F5 (and
# later Ctrl+R) on the refused page loads the application page at once, instead of reloading
# about:blank, and the waiting return is dropped: once the service is back, nothing reloads
# the page behind the user's back.
E2E_CASE_TIMEOUT=150

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

refusals() {
    grep -c 'fw-trace .* refused page committed main$' "$E2E_LOGS/app.err"
}

refusals_above() {
    [ "$(refusals)" -gt "$1" ]
}

# Sends main to about:blank#N and waits until main refused it; the reports are marked first,
# so the next snapshot is of the page main returns to. (WebKit does not go to plain
# about:blank a second time.)
blank() {
    local seen
    seen=$(refusals)
    e2e_mark_reports || return 1
    control eval 'setTimeout(function () { location.href = "about:blank#" + Date.now(); }, 100); return 1' >/dev/null || return 1
    wait_until 15 refusals_above "$seen"
}

starts() {
    grep -c 'fw-trace .* reload key: start page main$' "$E2E_LOGS/app.err"
}

starts_above() {
    [ "$(starts)" -gt "$1" ]
}

# key_on_refused_page KEY: with a return waiting, KEY loads the application page at once (the
# trace says so; the page itself may take a while on a busy machine) and brings the service
# back.
key_on_refused_page() {
    local seen
    blank || { fail "main did not go to about:blank before $1"; return 1; }
    seen=$(starts)
    e2e_activate_window "$MAIN"
    xdotool key --clearmodifiers "$1"
    wait_until 5 starts_above "$seen" || {
        fail "$1 on the refused page did not load the application page; trace: $(grep 'fw-trace .* reload key' "$E2E_LOGS/app.err" | tail -n 1)"
        return 1
    }
    control wait-report snapshot --timeout 20 >/dev/null || {
        e2e_screenshot "$E2E_LOGS/blank-$1.png"
        fail "$1 on the refused page did not load the service; trace: $(grep 'fw-trace .* reload key' "$E2E_LOGS/app.err" | tail -n 1)"
        return 1
    }
}

case_run() {
    local round
    FW_STARTUP_TRACE=1 e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 30 >/dev/null || { fail "the service page sent no report"; return; }
    # Four refusals in a row: main returns at once, then after 1, 2 and 4 s.
    for round in 1 2 3 4; do
        blank || { fail "main did not go to about:blank"; return; }
        control wait-report snapshot --timeout 20 >/dev/null || { fail "main did not return to the service ($round)"; return; }
    done
    # The fifth return would wait 8 s, the sixth 16 s.
    key_on_refused_page F5 || return
    key_on_refused_page ctrl+r || return
    grep -q 'fw-trace .* waiting return dropped main' "$E2E_LOGS/app.err" || {
        fail "no waiting return was dropped"
        return
    }
    e2e_app_page_stays 20 || { fail "the waiting return reloaded the service page after the key had brought it back"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
