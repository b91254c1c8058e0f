# Downloads of the service page: report.pdf twice lands as report.pdf and report (1).pdf in the
# XDG Downloads folder (created by the program); the frameless status window shows at main's
# lower right corner and hides itself once its rows have gone; "Show in folder" reaches the
# file manager's D-Bus service with the file's URI.

STATUS_TITLE="$E2E_PRODUCT_NAME downloads"

# "X Y" of a window's client area on the screen.
client_origin() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}'
}

# The agent clicks a download link of its own, as the service page's download buttons do.
page_downloads() {
    control eval "const a = document.createElement('a'); a.href = '/files/$1'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null
}

complete_file() {
    [ -f "$1" ] && [ "$(stat -c %s "$1")" = 1024 ]
}

case_run() {
    local main status mx my mw mh sx sy revealed=$E2E_WORK/revealed.txt
    : >"$revealed"
    # The file manager's stand-in, on the case's private session bus.
    cat >"$E2E_DBUS_SERVICES/org.freedesktop.FileManager1.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.FileManager1
Exec=$(e2e_python) $E2E_DIR/standin/file_manager.py $revealed
SERVICE

    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }
    [ ! -e "$E2E_DOWNLOADS" ] || { fail "the Downloads folder exists before any download"; return; }

    # Both at once: the names are claimed while both are under way.
    page_downloads report.pdf && page_downloads report.pdf || { fail "the agent could not start the downloads"; return; }
    wait_until 15 eval 'complete_file "$E2E_DOWNLOADS/report.pdf" && complete_file "$E2E_DOWNLOADS/report (1).pdf"' || {
        fail "report.pdf and report (1).pdf did not both arrive: $(ls -la "$E2E_DOWNLOADS" 2>&1 | tr '\n' ' ')"
        return
    }
    [ "$(ls -A "$E2E_DOWNLOADS" | wc -l)" = 2 ] || { fail "Downloads holds more than the two files: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }

    status=$(e2e_wait_window "$STATUS_TITLE" 10 380x100) || {
        fail "no visible 380x100 status window; windows: $(e2e_describe_windows | tr '\n' ';')"
        return
    }
    read -r mx my < <(client_origin "$main")
    read -r mw mh < <(e2e_window_size "$main" | tr x ' ')
    read -r sx sy < <(client_origin "$status")
    e2e_log "main client area $mx,$my ${mw}x$mh; status window at $sx,$sy"
    [ "$sx" = $((mx + mw - 380 - 20)) ] && [ "$sy" = $((my + mh - 100 - 20)) ] || {
        fail "the status window is at $sx,$sy, not at main's lower right ($((mx + mw - 400)),$((my + mh - 120)))"
        return
    }
    xprop -id "$status" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || { fail "the status window has a taskbar entry"; return; }

    # The first row's "Show in folder" button; its row shows one of the two files.
    xdotool mousemove --window "$status" 60 32 click 1
    wait_until 5 grep -q . "$revealed" || { e2e_screenshot "$E2E_LOGS/status.png"; fail "Show in folder reached no file manager"; return; }
    local uri ok=no
    for name in report.pdf "report (1).pdf"; do
        uri="file://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$E2E_DOWNLOADS/$name")"
        [ "$(cat "$revealed")" = "$uri" ] && ok=yes
    done
    [ "$ok" = yes ] || { fail "the file manager was shown '$(tr '\n' ' ' <"$revealed")', not one of the two files"; return; }

    wait_until 12 eval '! e2e_window_viewable "$status"' || { fail "the status window stays after its rows have gone"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
