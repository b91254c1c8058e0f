# The Help menu's Support item, reached from the keyboard, hands the maker's contact page to the
# system browser; nothing else opens and the program runs on.

MAKER_CONTACT_URL="https://ostravane.de/site/contact"

case_run() {
    local main others
    echo de >"$(dirname "$E2E_APP")/desktop-language.txt"
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }
    e2e_help_menu "$main" support
    wait_until 10 grep -qxF "$MAKER_CONTACT_URL" "$E2E_OPENED" || {
        fail "Support did not reach the system browser (opened: $(tr '\n' ' ' <"$E2E_OPENED"))"
        return
    }
    sleep 1
    [ "$(wc -l <"$E2E_OPENED")" -eq 1 ] || { fail "the system browser got: $(tr '\n' ' ' <"$E2E_OPENED")"; return; }
    others=$(e2e_clients_ever | grep -vx "$main")
    [ -z "$others" ] || { fail "windows other than main: $(e2e_describe_windows | tr '\n' ';')"; return; }
    e2e_app_running || { fail "the program ended"; return; }
    [ ! -s "$E2E_LOGS/app.err" ] || { fail "standard error: $(head -c 300 "$E2E_LOGS/app.err")"; return; }
}
