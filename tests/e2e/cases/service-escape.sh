# From the application page the user follows a link whose answer never comes. Meanwhile
# WebKit holds the page the user has (no repaint, its timers and requests wait). Escape stops
# that load, as in browsers: the page goes on, its requests resume (the agent answers again),
# and nothing retries or reloads the application page. Escape with no such load pending is
# the page's own key, as before.
E2E_CASE_TIMEOUT=150

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

LATE=/late?seconds=600

requested() {
    grep -qxF "GET $1" "$E2E_LOGS/requests.log"
}

escapes_seen() {
    [ "$(control eval 'return window.escapes' --timeout 5 2>/dev/null)" = "$1" ]
}

press_escape() {
    e2e_activate_window "$MAIN"
    xdotool key --clearmodifiers Escape
}

case_run() {
    local requests
    FW_STARTUP_TRACE=1 e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    e2e_wait_fresh_snapshot 1 30 || { fail "the service page sent no report"; return; }

    control eval "window.escapes = 0; window.addEventListener('keydown', function (e) { if (e.key === 'Escape') window.escapes++; }); return 1" >/dev/null || {
        fail "the agent did not take the command"
        return
    }
    press_escape
    wait_until 10 escapes_seen 1 || { fail "Escape with no load pending did not reach the page"; return; }

    requests=$(e2e_app_requests)
    control eval "return agent.arm('link', '$LATE')" >/dev/null || { fail "the agent did not arm the link"; return; }
    e2e_click_window_centre "$MAIN"
    wait_until 15 requested "$LATE" || { fail "the click on the link asked for nothing"; return; }
    sleep 3
    if control eval 'return 1' --timeout 5 >/dev/null 2>&1; then
        e2e_log "the page answered while the link's load waited"
    else
        e2e_log "the page did not answer while the link's load waited"
    fi

    press_escape
    e2e_agent_answers 20 || {
        e2e_screenshot "$E2E_LOGS/after-escape.png"
        fail "the page does not answer after Escape"
        return
    }
    grep -q 'fw-trace .* stop key: load stopped main' "$E2E_LOGS/app.err" || { fail "the page answers, but not through Escape"; return; }
    [ "$(control eval 'return location.pathname')" = '"/app"' ] || { fail "main left the application page"; return; }
    escapes_seen 1 || { fail "the Escape that stopped the load reached the page too"; return; }
    e2e_app_page_stays 6 || { fail "main loaded the application page again after Escape"; return; }
    [ "$(e2e_app_requests)" -eq "$requests" ] || { fail "main loaded the application page again"; return; }
    ! grep -q 'fw-trace .* page load retry' "$E2E_LOGS/app.err" || { fail "main counted the stopped load as failed"; return; }

    # The key is the page's again once nothing waits.
    press_escape
    wait_until 10 escapes_seen 2 || { fail "Escape after the stop did not reach the page"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
