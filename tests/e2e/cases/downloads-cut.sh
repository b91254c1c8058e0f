# A download that ends short of the length its response announced, the server closing the
# connection cleanly: 50,000 of 200,000 bytes, and 0 of 1,000. Each ends as "failed", without
# a Show in folder token, and leaves no file, as one whose connection is reset does; a
# complete one beside them is saved as usual.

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

case_run() {
    local seen
    e2e_enable_inspector
    e2e_start_app
    e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }
    wait_until 15 eval 'e2e_page_eval "$STATUS_PAGE" "window.caseStatuses = []; addEventListener(\"talverin-download-status\", e => caseStatuses.push(e.detail)); 1" >/dev/null 2>&1' ||
        { fail "the status page could not be reached through the inspector"; return; }

    fetch "/cut?announce=200000&send=50000" || { fail "the agent could not start the download"; return; }
    wait_until 15 ended 1 || { fail "the first cut download did not end: $(statuses)"; return; }
    fetch "/cut?announce=1000&send=0" || { fail "the agent could not start the download"; return; }
    wait_until 15 ended 2 || { fail "the second cut download did not end: $(statuses)"; return; }
    fetch "/cut?announce=200000&send=50000&reset=1" || { fail "the agent could not start the download"; return; }
    wait_until 15 ended 3 || { fail "the reset download did not end: $(statuses)"; return; }
    fetch "/files/whole.bin" || { fail "the agent could not start the download"; return; }
    wait_until 15 ended 4 || { fail "the whole download did not end: $(statuses)"; return; }

    seen=$(statuses | tr -d ' \n')
    e2e_log "statuses: $seen"
    [ "$seen" = '[["started","cut.bin",false],["failed","cut.bin",false],["started","cut.bin",false],["failed","cut.bin",false],["started","cut.bin",false],["failed","cut.bin",false],["started","whole.bin",false],["finished","whole.bin",true]]' ] ||
        { fail "the statuses were $seen"; return; }
    sleep 1
    [ "$(ls -A "$E2E_DOWNLOADS")" = whole.bin ] || { fail "Downloads holds $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' '), not whole.bin alone"; return; }
    [ "$(stat -c %s "$E2E_DOWNLOADS/whole.bin")" = 1024 ] || { fail "whole.bin is incomplete"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
