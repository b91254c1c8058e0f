# The Help menu's Support item when the desktop has no handler for web addresses: nothing opens,
# no window appears, nothing reaches standard error, and the program runs on.

case_run() {
    local main others share=$HOME/share-without-applications entry
    # The machine's shared data minus its application entries, so no browser of the machine
    # can take the address; the fake browser and its default go too.
    mkdir -p "$share"
    for entry in /usr/share/*; do
        [ "${entry##*/}" = applications ] || ln -s "$entry" "$share/"
    done
    rm -f "$XDG_DATA_HOME/applications/e2e-fake-browser.desktop" "$XDG_CONFIG_HOME/mimeapps.list"
    export XDG_DATA_DIRS=$share
    # The same request from GIO's own tool must fail here, or the case tests nothing.
    if gio open "https://ostravane.de/site/contact" 2>/dev/null; then
        fail "a handler for web addresses is still found"
        return
    fi
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }
    e2e_help_menu "$main" support
    sleep 2
    [ ! -s "$E2E_OPENED" ] || { fail "something was opened: $(tr '\n' ' ' <"$E2E_OPENED")"; return; }
    others=$(e2e_clients_ever | grep -vx "$main")
    [ -z "$others" ] || { fail "windows other than main: $(e2e_describe_windows | tr '\n' ';')"; return; }
    e2e_app_running || { fail "the program ended"; return; }
    [ ! -s "$E2E_LOGS/app.err" ] || { fail "standard error: $(head -c 300 "$E2E_LOGS/app.err")"; return; }
}
