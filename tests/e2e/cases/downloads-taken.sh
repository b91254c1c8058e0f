# A download whose claimed name changes hands while it runs: the empty file that holds the
# name is deleted and another program's file put there. The download is saved under the next
# free name, "report (1).pdf", and reported finished under it with Show in folder; the other
# file stays as it is. A name that is merely emptied is taken again: the download keeps it.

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
    local seen
    e2e_enable_inspector
    e2e_start_app
    e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }
    wait_until 15 eval 'e2e_page_eval "$STATUS_PAGE" "window.caseStatuses = []; addEventListener(\"talverin-download-status\", e => caseStatuses.push(e.detail)); 1" >/dev/null 2>&1' ||
        { fail "the status page could not be reached through the inspector"; return; }

    fetch "/slow/report.pdf?seconds=4" || { fail "the agent could not start the download"; return; }
    wait_until 10 test -e "$E2E_DOWNLOADS/report.pdf" || { fail "no file holds the claimed name"; return; }
    rm "$E2E_DOWNLOADS/report.pdf"
    printf 'theirs\n' >"$E2E_DOWNLOADS/report.pdf"
    wait_until 15 ended 1 || { fail "the download did not end: $(statuses)"; return; }

    fetch "/slow/free.pdf?seconds=4" || { fail "the agent could not start the download"; return; }
    wait_until 10 test -e "$E2E_DOWNLOADS/free.pdf" || { fail "no file holds the second claimed name"; return; }
    rm "$E2E_DOWNLOADS/free.pdf"
    wait_until 15 ended 2 || { fail "the second download did not end: $(statuses)"; return; }

    seen=$(statuses | tr -d ' \n')
    e2e_log "statuses: $seen"
    [ "$seen" = '[["started","report.pdf",false],["finished","report(1).pdf",true],["started","free.pdf",false],["finished","free.pdf",true]]' ] ||
        { fail "the statuses were $seen"; return; }
    sleep 1
    [ "$(cat "$E2E_DOWNLOADS/report.pdf")" = theirs ] || { fail "the other program's file changed"; return; }
    complete_file "$E2E_DOWNLOADS/report (1).pdf" || { fail "the download was not saved as report (1).pdf"; return; }
    complete_file "$E2E_DOWNLOADS/free.pdf" || { fail "the second download was not saved as free.pdf"; return; }
    [ "$(ls -A "$E2E_DOWNLOADS" | wc -l)" = 3 ] || { fail "Downloads holds other entries: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
