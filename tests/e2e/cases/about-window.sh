# With "de" stored, Help -> About (from the keyboard) opens one About window, titled in German,
# 520x460, owned by main and centred; asking again brings the same window back instead of a
# second one; Escape on its page closes it, and the program and main run on; the next request
# makes a new About window.

ABOUT_TITLE="Über $E2E_PRODUCT_NAME"
VERSION=${E2E_TITLE##* v}

# The About page's language, version line, Close text and focus.
page_state() {
    e2e_page_eval marindel://localhost/about.html '[document.documentElement.lang, document.getElementById("version").textContent,
                 document.getElementById("close").textContent, document.activeElement.id].join("|")' 2>/dev/null
}

about_windows_ever() {
    e2e_windows_ever_of 520x460 "$ABOUT_TITLE"
}

case_run() {
    local main about again others
    echo de >"$(dirname "$E2E_APP")/desktop-language.txt"
    e2e_enable_inspector
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }

    e2e_help_menu "$main" about
    about=$(e2e_wait_window "$ABOUT_TITLE" 15 520x460) || {
        fail "no visible 520x460 window titled '$ABOUT_TITLE'; windows: $(e2e_describe_windows | tr '\n' ';')"
        return
    }
    [ "$(e2e_transient_for "$about")" = "$main" ] || { fail "the About window is not owned by main"; return; }
    e2e_centred "$about" || { fail "the About window is not centred: $(xwininfo -id "$about" | grep Absolute | tr '\n' ' ')"; return; }
    # The page in German with the version that the host answered, and the focus on Close.
    wait_until 10 eval '[ "$(page_state)" = "\"de|Version $VERSION|Schließen|close\"" ]' || {
        fail "the About page shows: $(page_state)"
        return
    }
    sleep 1
    e2e_screenshot "$E2E_LOGS/about.png"

    # Again from main: the same window comes forward, no second one is made.
    e2e_help_menu "$main" about
    sleep 2
    again=$(e2e_find_window "$ABOUT_TITLE" 520x460) || { fail "the About window went away"; return; }
    [ "$again" = "$about" ] || { fail "a second About window: $again after $about"; return; }
    [ "$(about_windows_ever | grep -c .)" -eq 1 ] || { fail "About windows ever: $(about_windows_ever | tr '\n' ' ')"; return; }

    # Escape on the About page: its focus is on Close, and Escape anywhere closes the window.
    e2e_activate_window "$about"
    xdotool key --clearmodifiers Escape
    wait_until 10 eval '! e2e_window_viewable "$about"' || { fail "Escape left the About window open"; return; }
    sleep 1
    e2e_app_running || { fail "the program ended with the About window"; return; }
    e2e_window_viewable "$main" || { fail "main is gone with the About window"; return; }
    others=$(e2e_clients_ever | grep -vx -e "$main" -e "$about")
    [ -z "$others" ] || { fail "other windows: $(e2e_describe_windows | tr '\n' ';')"; return; }

    # Closed, it is made anew on the next request.
    e2e_help_menu "$main" about
    again=$(e2e_wait_window "$ABOUT_TITLE" 15 520x460) || { fail "no About window after it was closed"; return; }
    [ "$again" != "$about" ] || { fail "the closed About window came back"; return; }
    [ -z "$(e2e_app_errors)" ] || { fail "standard error: $(e2e_app_errors | head -c 300)"; return; }
}
