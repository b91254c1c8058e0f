# Downloads on a file system without rename flags or hard links (as FUSE mounts of exFAT or
# of cloud storage answer: RENAME_EXCHANGE and RENAME_NOREPLACE fail with EINVAL, link()
# with EPERM), stood in for by a preloaded library. A download is still saved under its
# name and reported finished; one whose name was taken meanwhile goes under "taken (1).pdf"
# with the other file untouched; one cut short is reported failed and leaves nothing, not
# even its empty file.

STATUS_PAGE=marindel://localhost/download-status.html

fetch() {
    control eval "const a = document.createElement('a'); a.href = '$1'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null
}

# The statuses that the status page received, as JSON: [[state, name, has reveal], ...].
statuses() {
    e2e_page_eval "$STATUS_PAGE" 'window.caseStatuses.map(s => [s.state, s.name, "reveal" in s])'
}

ended() {
    [ "$(statuses | grep -o '"finished"\|"failed"' | wc -l)" -ge "$1" ]
}

complete_file() {
    [ -f "$1" ] && [ ! -L "$1" ] && [ "$(stat -c %s "$1")" = 1024 ]
}

case_run() {
    local shim seen
    shim=$(dirname "$(dirname "$E2E_BINARY")")/tests/e2e/fixture/no_rename_flags.so
    [ -f "$shim" ] || { skip "no stand-in file system at $shim (build the target no_rename_flags)"; return; }
    export NO_RENAME_FLAGS_LOG=$E2E_WORK/no-rename-flags.log
    e2e_enable_inspector
    LD_PRELOAD=$shim e2e_start_app
    e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }
    wait_until 15 eval 'e2e_page_eval "$STATUS_PAGE" "window.caseStatuses = []; addEventListener(\"talverin-download-status\", e => caseStatuses.push(e.detail)); 1" >/dev/null 2>&1' ||
        { fail "the status page could not be reached through the inspector"; return; }

    fetch "/files/whole.pdf" || { fail "the agent could not start the download"; return; }
    wait_until 15 ended 1 || { fail "the first download did not end: $(statuses)"; return; }
    fetch "/slow/taken.pdf?seconds=4" || { fail "the agent could not start the download"; return; }
    wait_until 10 test -e "$E2E_DOWNLOADS/taken.pdf" || { fail "no file holds the claimed name"; return; }
    rm "$E2E_DOWNLOADS/taken.pdf"
    printf 'theirs\n' >"$E2E_DOWNLOADS/taken.pdf"
    wait_until 15 ended 2 || { fail "the second download did not end: $(statuses)"; return; }
    fetch "/cut?announce=200000&send=50000" || { fail "the agent could not start the download"; return; }
    wait_until 15 ended 3 || { fail "the cut download did not end: $(statuses)"; return; }

    seen=$(statuses | tr -d ' \n')
    e2e_log "statuses: $seen"
    grep -q "^$E2E_APP_PID renameat2" "$NO_RENAME_FLAGS_LOG" 2>/dev/null ||
        { fail "the program never met the stand-in file system: $(cat "$NO_RENAME_FLAGS_LOG" 2>&1 | sort | uniq -c | tr '\n' ';')"; return; }
    [ "$seen" = '[["started","whole.pdf",false],["finished","whole.pdf",true],["started","taken.pdf",false],["finished","taken(1).pdf",true],["started","cut.bin",false],["failed","cut.bin",false]]' ] ||
        { fail "the statuses were $seen; Downloads: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ';')"; return; }
    sleep 1
    complete_file "$E2E_DOWNLOADS/whole.pdf" || { fail "whole.pdf was not saved"; return; }
    complete_file "$E2E_DOWNLOADS/taken (1).pdf" || { fail "the download was not saved as taken (1).pdf"; return; }
    [ "$(cat "$E2E_DOWNLOADS/taken.pdf")" = theirs ] || { fail "the other program's file changed"; return; }
    [ "$(ls -A "$E2E_DOWNLOADS" | wc -l)" = 3 ] || { fail "Downloads holds other entries: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
