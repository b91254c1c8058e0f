# On /app?room=7 the page starts downloads by links to attachments, each of which WebKit
# reports as a navigation of main that its policy ended. The page stays, and F5, then Ctrl+R,
# each after such a download, reload /app?room=7: neither loads the start page /app.
E2E_CASE_TIMEOUT=150

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"
# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

room_requests() {
    grep -cxF 'GET /app?room=7' "$E2E_LOGS/requests.log"
}

room_requests_above() {
    [ "$(room_requests)" -gt "$1" ]
}

policy_failures() {
    grep -c 'fw-trace .* page load failed main WebKitPolicyError ' "$E2E_LOGS/app.err"
}

policy_failures_above() {
    [ "$(policy_failures)" -gt "$1" ]
}

# download NAME: the page follows a link to the attachment NAME (no download attribute: the
# answer makes it one), and it is saved.
download() {
    local failures
    failures=$(policy_failures)
    control eval "const a = document.createElement('a'); a.href = '/files/$1'; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null || {
        fail "the page could not follow the link to $1"
        return 1
    }
    wait_until 30 e2e_complete_file "$E2E_DOWNLOADS/$1" || { fail "$1 was not saved"; return 1; }
    wait_until 10 policy_failures_above "$failures" || { fail "$1: WebKit reported no navigation ended by its policy"; return 1; }
}

# key_after_download KEY PAGES: after a download, KEY reloads /app?room=7, whose agent is
# then the PAGES-th distinct page that reported.
key_after_download() {
    local rooms apps
    download "before-$1.bin" || return 1
    rooms=$(room_requests)
    apps=$(e2e_app_requests)
    e2e_activate_window "$MAIN"
    xdotool key --clearmodifiers "$1"
    wait_until 15 room_requests_above "$rooms" || {
        fail "$1 after a download did not reload /app?room=7; trace: $(grep 'fw-trace .* reload key' "$E2E_LOGS/app.err" | tail -n 1)"
        return 1
    }
    [ "$(e2e_app_requests)" -eq "$apps" ] || { fail "$1 after a download loaded the start page /app"; return 1; }
    e2e_wait_fresh_snapshot "$2" 30 || { fail "the page reloaded by $1 sent no report"; return 1; }
}

case_run() {
    FW_STARTUP_TRACE=1 e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    e2e_wait_fresh_snapshot 1 30 || { fail "the service page sent no report"; return; }
    control eval 'setTimeout(function () { location.href = "/app?room=7"; }, 100); return 1' >/dev/null || {
        fail "the page could not go to /app?room=7"
        return
    }
    e2e_wait_fresh_snapshot 2 30 || { fail "main did not show /app?room=7"; return; }
    key_after_download F5 3 || return
    key_after_download ctrl+r 4 || return
    e2e_app_running || { fail "the program ended"; return; }
}
