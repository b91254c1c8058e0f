# The service page cannot be reached at start (its connection ends without an answer) while
# the download page names a newer installer. The engine's error page then stands in main at
# the service's address, but it is no page of the service that finished loading: the update
# check does not start (no GET /download), no prompt appears, the program runs on and
# writes nothing to standard error.

# How long a wrongly started check gets to show itself: the check's GET follows the page's
# load at once, and update-prompt's prompt is mapped within a second of it.
GRACE=8

case_run() {
    local main others
    control scenario newer
    control app-page drop || { fail "the stand-in cannot drop the service page"; return; }
    e2e_start_app
    wait_until 30 grep -qx 'GET /app' "$E2E_LOGS/requests.log" || { fail "the program never asked for /app"; return; }
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || {
        fail "no visible main window; windows: $(e2e_describe_windows | tr '\n' ';')"
        return
    }
    sleep "$GRACE"
    e2e_screenshot "$E2E_LOGS/error-page.png"
    ! grep -qx 'GET /download' "$E2E_LOGS/requests.log" || { fail "the error page started the update check"; return; }
    others=$(e2e_clients_ever | grep -vx "$main")
    [ -z "$others" ] || { fail "windows besides main: $(e2e_describe_windows | tr '\n' ';')"; return; }
    e2e_app_running || { fail "the program ended"; return; }
    [ ! -s "$E2E_LOGS/app.err" ] || { fail "standard error: $(head -c 300 "$E2E_LOGS/app.err")"; return; }
}
