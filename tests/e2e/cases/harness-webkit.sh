# The harness through WebKit itself, with the engine's own sample browser in place of the
# program: WebKit trusts the stand-in, the agent page reports and runs commands, and a
# real click on an armed link navigates.

minibrowser() {
    local path
    for path in /usr/lib/*/webkit2gtk-4.1/MiniBrowser /usr/libexec/webkit2gtk-4.1/MiniBrowser; do
        [ -x "$path" ] && { printf '%s\n' "$path"; return 0; }
    done
    return 1
}

case_run() {
    local browser win href
    browser=$(minibrowser) || { skip "WebKit's MiniBrowser is not installed"; return; }
    "$browser" "$E2E_ORIGIN/app" >"$E2E_LOGS/minibrowser.out" 2>"$E2E_LOGS/minibrowser.err" &
    control wait-report snapshot --timeout 40 >"$E2E_LOGS/snapshot.json" || {
        fail "no snapshot from the agent page in WebKit"
        return
    }
    href=$(control eval 'return location.href') || { fail "the agent did not run a command"; return; }
    [ "$href" = "\"$E2E_ORIGIN/app\"" ] || { fail "agent reports location $href"; return; }
    win=$(e2e_client_list | head -n 1)
    [ -n "$win" ] || { fail "MiniBrowser has no managed window"; return; }
    control eval "return agent.arm('link', '$E2E_ORIGIN/app/room/clicked')" >/dev/null || {
        fail "arming a link failed"
        return
    }
    e2e_click_window_centre "$win"
    wait_until 10 grep -qx 'GET /app/room/clicked' "$E2E_LOGS/requests.log" || {
        fail "a real click on the armed link did not navigate"
        return
    }
}
