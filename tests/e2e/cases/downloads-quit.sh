# The program ended while a download runs leaves nothing of it in Downloads: closing main
# (Alt+F4) ends it with status 0; SIGTERM, SIGINT and SIGHUP end it, after the same tidy-up,
# by the signal itself (a shell sees 128 + its number).
E2E_CASE_TIMEOUT=240

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

fetch() {
    control eval "const a = document.createElement('a'); a.href = '$1'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null
}

# The slow download is under way: its name claimed, part of it written in its private folder
# (beside the record, "owner").
download_running() {
    [ -e "$E2E_DOWNLOADS/slow.bin" ] &&
        [ -n "$(find "$E2E_DOWNLOADS" -mindepth 2 -path '*/.download-*/*' -type f -size +0 ! -name owner 2>/dev/null)" ]
}

# ending: "close" or a signal's name; the exit status it must give.
ENDINGS="close 0
TERM 143
INT 130
HUP 129"

case_run() {
    local ending want main
    while read -r ending want; do
        e2e_start_app
        main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window ($ending)"; return; }
        control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report ($ending)"; return; }
        fetch "/ending/slow?size=50000000" || { fail "the agent could not start the download ($ending)"; return; }
        wait_until 15 download_running || { fail "the download did not start ($ending): $(find "$E2E_DOWNLOADS" -printf '%P %s; ')"; return; }
        e2e_log "ending by $ending; Downloads: $(find "$E2E_DOWNLOADS" -printf '%P %s; ')"
        e2e_end_program "$ending" "$main" "$want" || { fail "$E2E_END_WHY"; return; }
        [ -z "$(ls -A "$E2E_DOWNLOADS")" ] || { fail "$ending left in Downloads: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }
        # The next start is not mistaken for a sweep: nothing was there to sweep.
        wait_until 10 eval '[ -z "$(pgrep -f WebKitNetworkProcess)" ]' || e2e_log "a network process outlived the program"
    done <<<"$ENDINGS"
}
