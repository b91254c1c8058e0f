# The service asks for a sign-in (401) as main starts: WebKit's sign-in dialog shows in main.
# While it is open, main's 30 s limit for an answer does not run: past it, the load is not
# stopped and the application page is not asked for again, so the dialog and what the user
# typed stay. The user then signs in: the page that the credentials bring is shown.
E2E_CASE_TIMEOUT=150

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

case_run() {
    control app-page sign-in || { fail "the stand-in cannot ask for a sign-in"; return; }
    FW_STARTUP_TRACE=1 e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    wait_until 30 grep -qx 'GET /app' "$E2E_LOGS/requests.log" || { fail "main did not ask for the application page"; return; }
    # The dialog shows as the 401 comes in.
    sleep 3
    e2e_activate_window "$MAIN"
    xdotool type --delay 50 user
    # Past the limit, counted from the load's start, with the dialog open.
    sleep 40
    e2e_screenshot "$E2E_LOGS/sign-in.png"
    ! grep -q 'fw-trace .* page load unanswered' "$E2E_LOGS/app.err" || { fail "main stopped the load while the user signed in"; return; }
    [ "$(e2e_app_requests)" -eq 1 ] || { fail "main asked for the application page $(e2e_app_requests) times while the user signed in"; return; }

    e2e_activate_window "$MAIN"
    xdotool key Tab
    xdotool type --delay 50 secret
    xdotool key Return
    control wait-report snapshot --timeout 30 >/dev/null || {
        e2e_screenshot "$E2E_LOGS/signed-in.png"
        fail "main did not show the page after the sign-in"
        return
    }
    grep -qx 'SIGNED-IN /app' "$E2E_LOGS/requests.log" || { fail "the page came without the credentials"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
