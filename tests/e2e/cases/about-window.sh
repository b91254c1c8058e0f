# With "de" stored, Help -> About (from the keyboard) opens one About window, titled in German,
# 520x460, owned by main and centred; asking again brings the same window back instead of a
# second one; Escape on its page closes it, and the program and main run on; the next request
# makes a new About window.

ABOUT_TITLE="Über Talverin Marindel Edition"
INSPECTOR_PORT=9333
VERSION=${E2E_TITLE##* v}

# The About page's state, through WebKit's remote inspector.
about_page() {
    "$(e2e_python)" "$E2E_DIR/lib/inspect.py" "$INSPECTOR_PORT" marindel://localhost/about.html "$1" 2>/dev/null
}

page_state() {
    about_page '[document.documentElement.lang, document.getElementById("version").textContent,
                 document.getElementById("close").textContent, document.activeElement.id].join("|")'
}

# Standard error without the inspector's own complaints.
own_errors() {
    grep -v -e 'RemoteInspector' -e 'inspector resource' -e '^$' "$E2E_LOGS/app.err"
}

# The id in "WM_TRANSIENT_FOR(WINDOW): window id # 0x...".
transient_for() {
    xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p'
}

activate() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
}

# F10 opens the menu bar's only menu, Help; Down twice passes Support and the separator.
menu_about() {
    activate "$1"
    xdotool key --clearmodifiers F10
    sleep 0.5
    xdotool key --clearmodifiers Down Down
    sleep 0.2
    xdotool key --clearmodifiers Return
}

# The client area's centre lies within 40 px of the screen's centre (the frame's title bar
# moves it down by a little).
centred() {
    local x y sw sh
    read -r sw sh < <(xdpyinfo | sed -n 's/^  dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
    read -r x y < <(xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')
    x=$((x + 260 - sw / 2))
    y=$((y + 230 - sh / 2))
    [ "${x#-}" -le 40 ] && [ "${y#-}" -le 40 ]
}

about_windows_ever() {
    e2e_windows_ever_of 520x460 "$ABOUT_TITLE"
}

case_run() {
    local main about again others
    echo de >"$(dirname "$E2E_APP")/desktop-language.txt"
    export WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$INSPECTOR_PORT
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }

    menu_about "$main"
    about=$(e2e_wait_window "$ABOUT_TITLE" 15 520x460) || {
        fail "no visible 520x460 window titled '$ABOUT_TITLE'; windows: $(e2e_describe_windows | tr '\n' ';')"
        return
    }
    [ "$(transient_for "$about")" = "$main" ] || { fail "the About window is not owned by main"; return; }
    centred "$about" || { fail "the About window is not centred: $(xwininfo -id "$about" | grep Absolute | tr '\n' ' ')"; return; }
    # The page in German with the version that the host answered, and the focus on Close.
    wait_until 10 eval '[ "$(page_state)" = "\"de|Version $VERSION|Schließen|close\"" ]' || {
        fail "the About page shows: $(page_state)"
        return
    }
    sleep 1
    e2e_screenshot "$E2E_LOGS/about.png"

    # Again from main: the same window comes forward, no second one is made.
    menu_about "$main"
    sleep 2
    again=$(e2e_find_window "$ABOUT_TITLE" 520x460) || { fail "the About window went away"; return; }
    [ "$again" = "$about" ] || { fail "a second About window: $again after $about"; return; }
    [ "$(about_windows_ever | grep -c .)" -eq 1 ] || { fail "About windows ever: $(about_windows_ever | tr '\n' ' ')"; return; }

    # Escape on the About page: its focus is on Close, and Escape anywhere closes the window.
    activate "$about"
    xdotool key --clearmodifiers Escape
    wait_until 10 eval '! e2e_window_viewable "$about"' || { fail "Escape left the About window open"; return; }
    sleep 1
    e2e_app_running || { fail "the program ended with the About window"; return; }
    e2e_window_viewable "$main" || { fail "main is gone with the About window"; return; }
    others=$(e2e_clients_ever | grep -vx -e "$main" -e "$about")
    [ -z "$others" ] || { fail "other windows: $(e2e_describe_windows | tr '\n' ';')"; return; }

    # Closed, it is made anew on the next request.
    menu_about "$main"
    again=$(e2e_wait_window "$ABOUT_TITLE" 15 520x460) || { fail "no About window after it was closed"; return; }
    [ "$again" != "$about" ] || { fail "the closed About window came back"; return; }
    [ -z "$(own_errors)" ] || { fail "standard error: $(own_errors | head -c 300)"; return; }
}
