# The application page answers 204 No Content, neither a page nor a download, from the first
# load on: main counts each such answer as a failed load and retries it on the back-off
# (3 s, then 6 s), also on a retry after such a failure. Once the service serves again, main
# shows it. From that page, a link whose answer is 204 keeps the page as a browser does:
# nothing is counted as failed, and the application page is not loaded again.
E2E_CASE_TIMEOUT=150

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

retry_waits() {
    grep -c 'fw-trace .* page load retry in main [0-9]*$' "$E2E_LOGS/app.err"
}

app_requests_reach() {
    [ "$(e2e_app_requests)" -ge "$1" ]
}

requested() {
    grep -qxF "GET $1" "$E2E_LOGS/requests.log"
}

case_run() {
    local waits requests
    control app-page no-content || { fail "the stand-in cannot answer without content"; return; }
    FW_STARTUP_TRACE=1 e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    # The first load and two retries, 3 s and 6 s after the failures before them.
    wait_until 40 app_requests_reach 3 || {
        fail "main did not retry the answer without content: $(e2e_app_requests) loads of /app; trace: $(grep 'fw-trace .* page load' "$E2E_LOGS/app.err" | tail -n 3 | tr '\n' ';')"
        return
    }
    [ "$(retry_waits)" -ge 2 ] || { fail "the trace shows $(retry_waits) waits for a retry"; return; }

    control app-page serve
    control wait-report snapshot --timeout 60 >/dev/null || {
        e2e_screenshot "$E2E_LOGS/no-content.png"
        fail "main did not show the service once it served again"
        return
    }

    waits=$(retry_waits)
    requests=$(e2e_app_requests)
    control eval "return agent.arm('link', '/no-content')" >/dev/null || { fail "the agent did not arm the link"; return; }
    e2e_click_window_centre "$MAIN"
    wait_until 15 requested /no-content || { fail "the click on the link asked for nothing"; return; }
    e2e_agent_answers 15 || { fail "the page no longer answers after the link's 204"; return; }
    [ "$(control eval 'return location.pathname')" = '"/app"' ] || { fail "main left the application page"; return; }
    e2e_app_page_stays 8 || { fail "main loaded the application page again after the link's 204"; return; }
    [ "$(retry_waits)" -eq "$waits" ] || { fail "main counted the link's 204 as a failed load"; return; }
    [ "$(e2e_app_requests)" -eq "$requests" ] || { fail "main loaded the application page again"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
