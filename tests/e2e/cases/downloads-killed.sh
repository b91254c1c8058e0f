# A run killed (SIGKILL) during two downloads leaves their claimed empty files and private
# folders; the next start removes them, except a claimed name whose empty file the user has
# replaced with an empty file of their own, and leaves the user's other empty file alone.
# Then, while that second run downloads, a third instance starts: its sweep removes a dead
# run's folder planted for it but not the second run's running download, which then still
# ends tidily with SIGTERM.
E2E_CASE_TIMEOUT=180

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

case_run() {
    local folders rc
    mkdir -p "$E2E_DOWNLOADS"
    : >"$E2E_DOWNLOADS/mine.txt"

    e2e_start_with_main || { fail "the first run did not show the service"; return; }
    e2e_fetch "/ending/slow?size=50000000" && e2e_fetch "/ending/slow?size=50000000" || { fail "the agent could not start the downloads"; return; }
    wait_until 15 e2e_downloads_running 2 || { fail "the downloads did not start: $(e2e_downloads_listing)"; return; }
    kill -KILL "$E2E_APP_PID"
    e2e_wait_app_exit 10
    e2e_log "after the kill: $(e2e_downloads_listing)"
    [ -e "$E2E_DOWNLOADS/slow.bin" ] && [ -e "$E2E_DOWNLOADS/slow (1).bin" ] && [ "$(e2e_private_folders | wc -l)" = 2 ] ||
        { fail "the killed run left no claimed files and folders to sweep: $(e2e_downloads_listing)"; return; }
    # The user puts an empty file of their own in place of one claimed file.
    rm "$E2E_DOWNLOADS/slow (1).bin"
    : >"$E2E_DOWNLOADS/slow (1).bin"

    e2e_start_with_main || { fail "the second run did not show the service"; return; }
    wait_until 10 eval '[ -z "$(e2e_private_folders)" ]' || { fail "the second start left the killed run's folders: $(e2e_downloads_listing)"; return; }
    [ ! -e "$E2E_DOWNLOADS/slow.bin" ] || { fail "the second start left the killed run's claimed file: $(e2e_downloads_listing)"; return; }
    [ -e "$E2E_DOWNLOADS/slow (1).bin" ] || { fail "the second start removed the user's own empty file in place of a claimed one"; return; }
    [ -e "$E2E_DOWNLOADS/mine.txt" ] || { fail "the second start removed the user's empty mine.txt"; return; }

    e2e_third_instance_spares_running || return

    kill -TERM "$E2E_APP_PID"
    e2e_wait_app_exit 15
    rc=$?
    [ "$rc" -eq 143 ] || { fail "SIGTERM ended the second run with status $rc"; return; }
    [ "$(ls -A "$E2E_DOWNLOADS" | sort | tr '\n' '|')" = "mine.txt|slow (1).bin|" ] || { fail "Downloads holds at the end: $(e2e_downloads_listing)"; return; }
}
