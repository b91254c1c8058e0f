# Links of the service page in the desktop client: a link to another origin goes to the
# system browser while main stays on the service; window.open, even of a service address,
# goes to the system browser and opens no window.

# arm_and_click KIND URL: a real click on a full-window target that follows URL.
arm_and_click() {
    local main=$1 kind=$2 url=$3
    control eval "return agent.arm('$kind', '$url')" >/dev/null || return 1
    e2e_click_window_centre "$main"
}

opened() {
    grep -qxF "$1" "$E2E_OPENED"
}

case_run() {
    local main href clients_before foreign service
    foreign="https://elsewhere.example/path?from=e2e"
    service="$E2E_ORIGIN/app/room/popup?from=e2e"
    e2e_start_app
    control wait-report snapshot --timeout 40 >/dev/null || {
        fail "the service page sent no report (requests: $(e2e_requests | tr '\n' ' '))"
        return
    }
    main=$(e2e_wait_window "$E2E_TITLE" 10) || { fail "no visible main window"; return; }

    arm_and_click "$main" link "$foreign" || { fail "could not arm the link"; return; }
    wait_until 10 opened "$foreign" || {
        fail "a click on a link to another origin did not reach the system browser"
        return
    }
    href=$(control eval 'return location.href') || {
        fail "main left the service page after the foreign link"
        return
    }
    [ "$href" = "\"$E2E_ORIGIN/app\"" ] || { fail "main shows $href after the foreign link"; return; }

    clients_before=$(e2e_clients_ever | wc -l)
    arm_and_click "$main" open "$service" || { fail "could not arm window.open"; return; }
    wait_until 10 opened "$service" || {
        fail "window.open of a service address did not reach the system browser"
        return
    }
    sleep 2
    [ "$(e2e_clients_ever | wc -l)" -eq "$clients_before" ] || {
        fail "window.open created a window: $(e2e_describe_windows | tr '\n' ';')"
        return
    }
    ! grep -q ' /app/room/popup' "$E2E_LOGS/requests.log" || {
        fail "a webview loaded the window.open address"
        return
    }
    e2e_app_running || { fail "the program ended"; return; }
}
