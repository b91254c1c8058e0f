# The Downloads folder changes under running downloads. Renamed away (and made anew) while a
# download runs: the download is reported failed and leaves nothing in either folder. Made
# read-only (chattr +i) while a download runs: the download is reported failed, its empty
# claimed file cannot be removed and stays with the record of its private folder; once the
# folder takes changes again, the next start removes both.
E2E_CASE_TIMEOUT=180

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

# A private folder of FOLDER holds data of the engine's (beside the record).
engine_writing() {
    find "$1" -mindepth 2 -path '*/.download-*/*' -type f -size +0 ! -name owner | grep -q .
}

listing() {
    find "$1" -mindepth 1 -printf '%P %s; ' 2>/dev/null
}

case_run() {
    local moved=$HOME/Moved rc
    mkdir -p "$E2E_DOWNLOADS"
    e2e_start_for_downloads || return

    e2e_fetch "/slow/moved.pdf?seconds=6" || { fail "the agent could not start the download"; return; }
    wait_until 10 engine_writing "$E2E_DOWNLOADS" || { fail "the download did not start: $(listing "$E2E_DOWNLOADS")"; return; }
    mv "$E2E_DOWNLOADS" "$moved"
    mkdir "$E2E_DOWNLOADS"
    wait_until 20 e2e_downloads_ended 1 || { fail "the download in the renamed folder did not end: $(e2e_download_statuses)"; return; }
    e2e_log "after the rename: moved: $(listing "$moved") new: $(listing "$E2E_DOWNLOADS")"
    [ -z "$(ls -A "$moved")" ] || { fail "the renamed folder holds: $(listing "$moved")"; return; }
    [ -z "$(ls -A "$E2E_DOWNLOADS")" ] || { fail "the new Downloads holds: $(listing "$E2E_DOWNLOADS")"; return; }

    e2e_fetch "/slow/frozen.pdf?seconds=6" || { fail "the agent could not start the download"; return; }
    wait_until 10 engine_writing "$E2E_DOWNLOADS" || { fail "the download did not start: $(listing "$E2E_DOWNLOADS")"; return; }
    chattr +i "$E2E_DOWNLOADS" || { fail "chattr +i failed on $E2E_DOWNLOADS"; return; }
    wait_until 20 e2e_downloads_ended 2
    rc=$?
    e2e_log "read-only: $(listing "$E2E_DOWNLOADS")"
    chattr -i "$E2E_DOWNLOADS"
    [ "$rc" -eq 0 ] || { fail "the download in the read-only folder did not end: $(e2e_download_statuses)"; return; }
    e2e_statuses_were '[["started","moved.pdf",false],["failed","moved.pdf",false],["started","frozen.pdf",false],["failed","frozen.pdf",false]]' || return
    [ -e "$E2E_DOWNLOADS/frozen.pdf" ] && [ ! -s "$E2E_DOWNLOADS/frozen.pdf" ] ||
        { fail "the read-only folder did not keep the empty claimed file: $(listing "$E2E_DOWNLOADS")"; return; }
    engine_writing "$E2E_DOWNLOADS" && { fail "the failed download's data stayed: $(listing "$E2E_DOWNLOADS")"; return; }

    kill -TERM "$E2E_APP_PID"
    e2e_wait_app_exit 15
    rc=$?
    [ "$rc" -eq 143 ] || { fail "SIGTERM ended the program with status $rc"; return; }
    [ -e "$E2E_DOWNLOADS/frozen.pdf" ] || { fail "the claimed file went before the next start"; return; }

    # The sweep runs as the event loop starts; it needs no page.
    e2e_start_app
    wait_until 30 eval '[ -z "$(ls -A "$E2E_DOWNLOADS")" ]' ||
        { fail "the next start left: $(listing "$E2E_DOWNLOADS")"; return; }
    kill -TERM "$E2E_APP_PID"
    e2e_wait_app_exit 15
    rc=$?
    [ "$rc" -eq 143 ] || { fail "SIGTERM ended the second run with status $rc"; return; }
}
