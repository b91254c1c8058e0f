# The main road: the program opens the service's application page in a visible main window
# of the right title and size, never shows the launcher, and closing the main window
# through the window manager ends it with status 0.

case_run() {
    local main others rc
    e2e_start_app
    wait_until 30 grep -qx 'GET /app' "$E2E_LOGS/requests.log" || {
        fail "the stand-in never received GET /app"
        return
    }
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || {
        fail "no visible 1180x820 window titled '$E2E_TITLE'; windows (id size viewable title): $(e2e_describe_windows | tr '\n' ';')"
        return
    }
    # Time for a launcher or any other window that would wrongly appear after main.
    sleep 2
    others=$(e2e_clients_ever | grep -vx "$main" | while read -r id; do
        printf '%s %s "%s"; ' "$id" "$(e2e_window_size "$id")" "$(e2e_window_title "$id")"
    done)
    [ -z "$others" ] || { fail "windows other than main were mapped: $others"; return; }
    e2e_screenshot "$E2E_LOGS/main.png"

    e2e_close_window "$main"
    e2e_wait_app_exit 10
    rc=$?
    [ "$rc" -ne 124 ] || { fail "the program still runs 10 s after Alt+F4 on main"; return; }
    [ "$rc" -eq 0 ] || { fail "closing main ended the program with status $rc"; return; }
}
