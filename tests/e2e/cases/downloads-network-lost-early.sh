# WebKit's network process killed while a download waits for its server's first byte (a
# download link to an address that takes the request and sends nothing): WebKitGTK reports
# nothing more of it and cannot cancel it. Ending the program then leaves nothing behind and
# ends it as asked: closing main with status 0, SIGTERM by the signal (143); never a crash.
E2E_CASE_TIMEOUT=200

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"
# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

silent_requests() {
    grep -cx 'GET /ending/silent' "$E2E_LOGS/requests.log"
}

# None of the given processes runs any more (a zombie has ended).
all_ended() {
    local pid
    for pid in "$@"; do
        [ -d "/proc/$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ] && return 1
    done
    return 0
}

# ending: "close" or a signal's name; the exit status it must give.
ENDINGS="TERM 143
close 0"

case_run() {
    local ending want main requests network
    while read -r ending want; do
        FW_STARTUP_TRACE=1 e2e_start_app
        main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window ($ending)"; return; }
        e2e_wait_fresh_snapshot 1 30 || { fail "the service page sent no report ($ending)"; return; }
        requests=$(silent_requests)
        e2e_fetch /ending/silent || { fail "the agent could not start the download ($ending)"; return; }
        wait_until 15 eval '[ "$(silent_requests)" -gt "$requests" ]' || { fail "the download was never requested ($ending)"; return; }
        network=$(e2e_network_processes | tr '\n' ' ')
        [ -n "$network" ] || { fail "found no network process of the program ($ending)"; return; }
        e2e_log "ending by $ending after killing network processes $network"
        # shellcheck disable=SC2086
        kill -KILL $network
        # shellcheck disable=SC2086
        wait_until 10 all_ended $network || { fail "the network processes did not end ($ending)"; return; }
        e2e_end_program "$ending" "$main" "$want" || {
            fail "$E2E_END_WHY; $(grep -m 3 -i 'segmentation\|crash\|critical' "$E2E_LOGS/app.err" | tr '\n' ';')"
            return
        }
        [ -z "$(e2e_downloads_entries)" ] || { fail "$ending left in Downloads: $(e2e_downloads_entries)"; return; }
    done <<<"$ENDINGS"
}
