# A run killed (SIGKILL) during two downloads leaves their claimed empty files and private
# folders; the next start removes them, except a claimed name whose empty file the user has
# replaced with an empty file of their own, and leaves the user's other empty file alone.
# Then, while that second run downloads, a third instance starts: its sweep removes a dead
# run's folder planted for it but not the second run's running download, which then still
# ends tidily with SIGTERM.
E2E_CASE_TIMEOUT=180

fetch() {
    control eval "const a = document.createElement('a'); a.href = '$1'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null
}

private_folders() {
    find "$E2E_DOWNLOADS" -mindepth 1 -maxdepth 1 -name '.download-*' | sort
}

# COUNT downloads have written something in their private folders (beside the record).
downloads_running() {
    [ "$(find "$E2E_DOWNLOADS" -mindepth 2 -path '*/.download-*/*' -type f -size +0 ! -name owner -printf '%h\n' | sort -u | wc -l)" -ge "$1" ]
}

listing() {
    find "$E2E_DOWNLOADS" -printf '%P %s; '
}

start_with_main() {
    e2e_start_app
    e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || return 1
    control wait-report snapshot --timeout 20 >/dev/null
}

case_run() {
    local folders live third rc
    mkdir -p "$E2E_DOWNLOADS"
    : >"$E2E_DOWNLOADS/mine.txt"

    start_with_main || { fail "the first run did not show the service"; return; }
    fetch "/ending/slow?size=50000000" && fetch "/ending/slow?size=50000000" || { fail "the agent could not start the downloads"; return; }
    wait_until 15 downloads_running 2 || { fail "the downloads did not start: $(listing)"; return; }
    kill -KILL "$E2E_APP_PID"
    e2e_wait_app_exit 10
    e2e_log "after the kill: $(listing)"
    [ -e "$E2E_DOWNLOADS/slow.bin" ] && [ -e "$E2E_DOWNLOADS/slow (1).bin" ] && [ "$(private_folders | wc -l)" = 2 ] ||
        { fail "the killed run left no claimed files and folders to sweep: $(listing)"; return; }
    # The user puts an empty file of their own in place of one claimed file.
    rm "$E2E_DOWNLOADS/slow (1).bin"
    : >"$E2E_DOWNLOADS/slow (1).bin"

    start_with_main || { fail "the second run did not show the service"; return; }
    wait_until 10 eval '[ -z "$(private_folders)" ]' || { fail "the second start left the killed run's folders: $(listing)"; return; }
    [ ! -e "$E2E_DOWNLOADS/slow.bin" ] || { fail "the second start left the killed run's claimed file: $(listing)"; return; }
    [ -e "$E2E_DOWNLOADS/slow (1).bin" ] || { fail "the second start removed the user's own empty file in place of a claimed one"; return; }
    [ -e "$E2E_DOWNLOADS/mine.txt" ] || { fail "the second start removed the user's empty mine.txt"; return; }

    fetch "/ending/slow?size=50000000" || { fail "the agent could not start the second run's download"; return; }
    wait_until 15 downloads_running 1 || { fail "the second run's download did not start: $(listing)"; return; }
    live=$(private_folders)
    # A dead run's folder with a record that names no claimed file.
    mkdir -m 0700 "$E2E_DOWNLOADS/.download-deadrn"
    printf 'talverin-download-record 1\nend\n' >"$E2E_DOWNLOADS/.download-deadrn/owner"

    (cd "$E2E_WORK" && exec "$E2E_APP" >"$E2E_LOGS/third.out" 2>"$E2E_LOGS/third.err") &
    third=$!
    e2e_log "third instance started (pid $third)"
    wait_until 40 eval '[ ! -e "$E2E_DOWNLOADS/.download-deadrn" ]' || { kill -KILL "$third"; fail "the third instance swept nothing: $(listing)"; return; }
    sleep 1
    kill -TERM "$third"
    wait "$third"
    rc=$?
    e2e_log "third instance ended with $rc; $(listing)"
    [ "$(private_folders)" = "$live" ] || { fail "the third instance swept the running download's folder: $(listing)"; return; }
    [ -e "$E2E_DOWNLOADS/slow.bin" ] || { fail "the third instance removed the running download's claimed file"; return; }
    downloads_running 1 || { fail "the running download lost its data: $(listing)"; return; }

    kill -TERM "$E2E_APP_PID"
    e2e_wait_app_exit 15
    rc=$?
    [ "$rc" -eq 143 ] || { fail "SIGTERM ended the second run with status $rc"; return; }
    [ "$(ls -A "$E2E_DOWNLOADS" | sort | tr '\n' '|')" = "mine.txt|slow (1).bin|" ] || { fail "Downloads holds at the end: $(listing)"; return; }
}
