# The status page's web process is killed while the status window is hidden: the window stays
# hidden, and the next download shows its row and hides again once the row has gone, as before
# (a dead page would leave an empty panel on screen for good).

# A fresh web process starts inside its sandbox: on a busy machine that alone takes seconds.
E2E_CASE_TIMEOUT=180

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

case_run() {
    local main service others why
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 30 >/dev/null || { fail "the service page sent no report"; return; }
    # The status page loads in the background right after main.
    sleep 2
    service=$(e2e_service_web_process) || { fail "could not tell the service page's web process"; return; }
    others=$(e2e_web_processes | grep -vx "$service" | tr '\n' ' ')
    [ -n "$others" ] || { fail "no web process besides the service page's ($service)"; return; }
    e2e_log "service page in $service; killing $others"
    # shellcheck disable=SC2086
    kill -KILL $others

    sleep 3
    e2e_find_window "$STATUS_TITLE" >/dev/null && {
        fail "the status window showed without a status"
        return
    }
    why=$(e2e_status_shows_and_hides after-kill.bin) || { fail "$why"; return; }
    [ "$(e2e_snapshot_pages | sort -u | wc -l)" = 1 ] || { fail "the service page loaded again"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
