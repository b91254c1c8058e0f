# A script of the service page sends main to about:blank, with no user gesture: main loads the
# service's application page again by itself, once, and the program runs on.

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

app_page_loads() {
    grep -cx 'GET /app' "$E2E_LOGS/requests.log"
}

case_run() {
    local main href
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 30 >/dev/null || { fail "the service page sent no report"; return; }

    e2e_mark_reports || { fail "could not mark the reports"; return; }
    control eval 'setTimeout(function () { location.href = "about:blank"; }, 200); return 1' >/dev/null || {
        fail "the agent did not take the command"
        return
    }
    control wait-report snapshot --timeout 20 >/dev/null || {
        e2e_screenshot "$E2E_LOGS/blank.png"
        fail "main did not return to the service from about:blank"
        return
    }
    href=$(control eval 'return location.href') || { fail "the returned service page does not answer"; return; }
    [ "$href" = "\"$E2E_ORIGIN/app\"" ] || { fail "main shows $href"; return; }
    sleep 3
    [ "$(app_page_loads)" = 2 ] || { fail "the application page loaded $(app_page_loads) times, not twice"; return; }
    e2e_window_viewable "$main" || { fail "main is no longer shown"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
