# WebKit's network process killed during a download: WebKitGTK reports nothing more of it,
# and the program ends it as failed itself within about 30 s, leaving nothing in Downloads.
# The program runs on, and a later download is saved as usual; ended with SIGTERM right after
# another such loss, it leaves nothing either. The inspector's server goes
# with the network process, so the endings are read from the framework's trace.
E2E_CASE_TIMEOUT=180

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"
# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

# The downloads' endings so far, one "failed NAME" or "finished NAME" a line.
endings() {
    sed -n 's%^fw-trace [0-9.]* download \(failed\|finished\) .*/\([^/]*\)$%\1 \2%p' "$E2E_LOGS/app.err"
}

case_run() {
    local started rc
    FW_STARTUP_TRACE=1 e2e_start_app
    e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }

    e2e_fetch "/ending/slow?size=50000000" || { fail "the agent could not start the download"; return; }
    wait_until 15 e2e_downloads_running || { fail "the download did not start"; return; }
    e2e_kill_processes network || { fail "found no network process of the program"; return; }
    started=$SECONDS
    wait_until 40 eval '[ "$(endings)" = "failed slow.bin" ]' ||
        { fail "the download was not reported failed within 40 s: $(endings | tr '\n' ';'); Downloads: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }
    e2e_log "reported failed $((SECONDS - started)) s after the kill"
    [ -z "$(ls -A "$E2E_DOWNLOADS")" ] || { fail "the lost download left $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }
    e2e_app_running || { fail "the program ended"; return; }

    # The page may have to find its way back to the stand-in through a new network process.
    e2e_agent_answers 30 || { fail "the service page runs no commands after the loss"; return; }
    e2e_fetch /files/whole.bin || { fail "the agent could not start a later download"; return; }
    wait_until 20 eval '[ "$(stat -c %s "$E2E_DOWNLOADS/whole.bin" 2>/dev/null)" = 1024 ]' ||
        { fail "the later download was not saved: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }
    [ "$(endings | tr '\n' ';')" = "failed slow.bin;finished whole.bin;" ] || { fail "the endings were $(endings | tr '\n' ';')"; return; }
    sleep 1
    [ "$(ls -A "$E2E_DOWNLOADS")" = whole.bin ] || { fail "Downloads holds $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }

    # The program ended at once after such a loss still leaves nothing behind.
    e2e_agent_answers 30 || { fail "the service page runs no commands"; return; }
    e2e_fetch "/ending/slow?size=50000000" || { fail "the agent could not start a third download"; return; }
    wait_until 15 e2e_downloads_running || { fail "the third download did not start"; return; }
    e2e_kill_processes network
    sleep 1
    kill -TERM "$E2E_APP_PID"
    e2e_wait_app_exit 15
    rc=$?
    [ "$rc" -eq 143 ] || { fail "SIGTERM after the loss ended the program with status $rc"; return; }
    [ "$(ls -A "$E2E_DOWNLOADS")" = whole.bin ] || { fail "the end after the loss left $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }
}
