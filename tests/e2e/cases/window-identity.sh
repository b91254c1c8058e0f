# The program's windows carry the application's identifier as their window class, the name of
# its desktop entry, so that docks and window switchers show that entry's name and icon.

IDENTIFIER="de.talverin.marindel"

case_run() {
    local main class
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    class=$(xprop -id "$main" WM_CLASS 2>/dev/null)
    [ "$class" = "WM_CLASS(STRING) = \"$IDENTIFIER\", \"$IDENTIFIER\"" ] || {
        fail "main's window class is: $class"
        return
    }
    e2e_app_running || { fail "the program ended"; return; }
    [ ! -s "$E2E_LOGS/app.err" ] || { fail "standard error: $(head -c 300 "$E2E_LOGS/app.err")"; return; }
}
