# Main finds its way back to the service. The stand-in closes every connection for its
# first seconds before TLS begins, as when the service is out of reach, then serves: main
# shows the service without any user action (the agent's "loaded" report arrives after a
# dropped connection), and the update check runs once, after that page. F5 and Ctrl+R in
# main each load the page again. On the engine's error page, standing at an address of the
# service other than the application page, F5 loads the application page, long before the
# next retry would. Last, when the namespace gets a default route, the system's network
# monitor reports the network available and main loads the application page at once.

DROP_SECONDS=6

# loaded_within SECONDS: a service page loaded in main after the latest mark.
loaded_within() {
    control wait-report loaded --timeout "$1" >/dev/null
}

count_lines() {
    grep -cx "$1" "$E2E_LOGS/requests.log"
}

# The first line of the request log that is one of the program's page loads.
first_page_request() {
    grep -m 1 -x -e 'DROP connection' -e 'GET /app' "$E2E_LOGS/requests.log"
}

# The framework's trace tells when main waits 12 s for its next retry: the third failure in
# a row. (Request counts cannot tell: the network library may ask twice for an address whose
# connection was cut short.)
long_waits() {
    grep -c 'fw-trace .* page load retry in main 12000$' "$E2E_LOGS/app.err"
}

long_waits_above() {
    [ "$(long_waits)" -gt "$1" ]
}

# press WINDOW KEY: the reports are marked first, so that loaded_within waits for the page the
# key brings.
press() {
    e2e_mark_reports || return 1
    e2e_activate_window "$1"
    xdotool key --clearmodifiers "$2"
}

case_run() {
    local main waits elsewhere
    control drop-all "$DROP_SECONDS" || { fail "the stand-in cannot drop connections"; return; }
    # The framework's trace tells which failures it saw (standard error, see below).
    FW_STARTUP_TRACE=1 e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    wait_until 30 grep -qx 'DROP connection' "$E2E_LOGS/requests.log" || {
        fail "no connection of the program was dropped"
        return
    }
    loaded_within 60 || {
        fail "main did not come back to the service by itself; requests: $(e2e_requests | sort | uniq -c | tr '\n' ';')"
        return
    }
    [ "$(first_page_request)" = "DROP connection" ] || { fail "the first load was not dropped"; return; }
    e2e_log "main came back after $(count_lines 'DROP connection') dropped connections"
    wait_until 15 grep -qx 'GET /download' "$E2E_LOGS/requests.log" || {
        fail "the update check did not run after the service page loaded"
        return
    }

    press "$main" F5
    loaded_within 15 || { fail "F5 did not load main's page again"; return; }
    press "$main" ctrl+r
    loaded_within 15 || { fail "Ctrl+R did not load main's page again"; return; }

    # The error page at /app/elsewhere; two retries of /app fail, so the next one waits 12 s.
    control app-page drop
    waits=$(long_waits)
    control eval "setTimeout(function () { location.href = '/app/elsewhere'; }, 100); return 1" >/dev/null
    wait_until 15 grep -qx 'GET /app/elsewhere' "$E2E_LOGS/requests.log" || {
        fail "main did not go to /app/elsewhere"
        return
    }
    wait_until 20 long_waits_above "$waits" || {
        fail "main did not retry the application page twice after the failed load"
        return
    }
    control app-page serve
    sleep 1
    # The network library may ask twice for an address whose connection was cut short.
    elsewhere=$(count_lines 'GET /app/elsewhere')
    e2e_screenshot "$E2E_LOGS/error-page.png"
    press "$main" F5
    loaded_within 6 || { fail "F5 on the error page did not load the service"; return; }
    [ "$(count_lines 'GET /app/elsewhere')" -eq "$elsewhere" ] || {
        fail "F5 on the error page loaded the failed address again"
        return
    }

    # Without a default route the namespace has no network to the monitor: one comes up while
    # the next retry is 12 s away.
    ip route show default | grep -q . && { skip "the namespace has a default route"; return; }
    control app-page drop
    waits=$(long_waits)
    press "$main" F5
    wait_until 20 long_waits_above "$waits" || {
        fail "main did not retry the application page twice after F5 failed"
        return
    }
    control app-page serve
    sleep 1
    e2e_mark_reports || { fail "could not mark the reports"; return; }
    ip route add default dev lo || { fail "cannot add a default route"; return; }
    loaded_within 6 || { fail "the network coming back did not load the service"; return; }
    grep -q 'fw-trace .* network back main' "$E2E_LOGS/app.err" || {
        fail "no word of the network monitor"
        return
    }

    [ "$(count_lines 'GET /download')" -eq 1 ] || {
        fail "the update check ran $(count_lines 'GET /download') times"
        return
    }
    e2e_app_running || { fail "the program ended"; return; }
    ! grep -v '^fw-trace ' "$E2E_LOGS/app.err" | grep -q . || {
        fail "standard error: $(grep -v '^fw-trace ' "$E2E_LOGS/app.err" | head -c 300)"
        return
    }
}
