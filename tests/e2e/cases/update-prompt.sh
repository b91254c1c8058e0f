# A download page naming a newer installer in its text: one prompt window, owned by main,
# 480x300 and not resizable, centred; later service page loads fetch the download page no
# more; the keyboard's way to "Open downloads" (the focus starts on Later) hands the download
# page to the system browser and closes the prompt while the program runs on.

UPDATE_TITLE=$E2E_PRODUCT_NAME

download_gets() {
    grep -cx 'GET /download' "$E2E_LOGS/requests.log"
}

# A window that cannot be resized announces equal minimum and maximum sizes.
fixed_size() {
    local hints want=$2
    hints=$(xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null)
    grep -q "program specified minimum size: $want" <<<"$hints" &&
        grep -q "program specified maximum size: $want" <<<"$hints"
}

case_run() {
    local main prompt others owner
    control scenario newer
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    prompt=$(e2e_wait_window "$UPDATE_TITLE" 30 480x300) || {
        fail "no visible 480x300 prompt titled '$UPDATE_TITLE'; windows: $(e2e_describe_windows | tr '\n' ';')"
        return
    }
    owner=$(e2e_transient_for "$prompt")
    [ "$owner" = "$main" ] || { fail "the prompt is transient for '$owner', not main ($main)"; return; }
    fixed_size "$prompt" "480 by 300" || {
        fail "the prompt can be resized: $(xprop -id "$prompt" WM_NORMAL_HINTS | tr '\n' ' ')"
        return
    }
    e2e_centred "$prompt" || { fail "the prompt is not centred: $(xwininfo -id "$prompt" | grep Absolute | tr '\n' ' ')"; return; }

    # A second load of a service page in main.
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }
    e2e_mark_reports || { fail "could not mark the reports"; return; }
    control eval 'setTimeout(function () { location.reload(); }, 50); return "reloading"' >/dev/null || {
        fail "the agent did not take the reload"
        return
    }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "main did not load the service page again"; return; }
    sleep 2
    [ "$(download_gets)" -eq 1 ] || { fail "$(download_gets) GET /download after two page loads"; return; }
    others=$(e2e_clients_ever | grep -vx -e "$main" -e "$prompt")
    [ -z "$others" ] || { fail "more windows than main and one prompt: $(e2e_describe_windows | tr '\n' ';')"; return; }

    e2e_screenshot "$E2E_LOGS/prompt.png"
    # Later has the focus: Tab moves it to "Open downloads", Return presses it.
    e2e_activate_window "$prompt"
    xdotool key --clearmodifiers Tab Return
    wait_until 10 grep -qxF "$E2E_ORIGIN/download" "$E2E_OPENED" || {
        fail "Open downloads did not reach the system browser (opened: $(tr '\n' ' ' <"$E2E_OPENED"))"
        return
    }
    [ "$(wc -l <"$E2E_OPENED")" -eq 1 ] || { fail "the system browser got: $(tr '\n' ' ' <"$E2E_OPENED")"; return; }
    wait_until 10 eval '! e2e_window_viewable "$prompt"' || { fail "the prompt stays open after Open downloads"; return; }
    sleep 1
    e2e_app_running || { fail "the program ended with the prompt"; return; }
    e2e_window_viewable "$main" || { fail "main is gone with the prompt"; return; }
    [ "$(download_gets)" -eq 1 ] || { fail "$(download_gets) GET /download in the run"; return; }
    [ ! -s "$E2E_LOGS/app.err" ] || { fail "standard error: $(head -c 300 "$E2E_LOGS/app.err")"; return; }
}
