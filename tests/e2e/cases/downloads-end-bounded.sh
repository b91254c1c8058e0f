# The end of the program is bounded while its tidy-up is held: a preloaded library makes every
# removal hang once a flag file exists, as on a network file system whose server has gone.
# With a download running and the tidy-up held, a second signal past the grace of a second
# ends the program at once by that signal; without one, the program ends by itself within a few seconds, by the signal that
# asked for the end, and after closing main with status 1, never 0. The next start sweeps what
# those ends left. Last, downloads that the page starts while the program ends leave nothing.
E2E_CASE_TIMEOUT=300

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"
# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

# The running program is held in a removal.
held() {
    grep -q "^$E2E_APP_PID " "$HUNG_REMOVAL_LOG" 2>/dev/null
}

# start [LIBRARY]: the program (LIBRARY preloaded, if given) with main and a report of this start.
start() {
    if [ -n "${1:-}" ]; then
        LD_PRELOAD=$1 FW_STARTUP_TRACE=1 e2e_start_app
    else
        FW_STARTUP_TRACE=1 e2e_start_app
    fi
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return 1; }
    e2e_wait_fresh_snapshot 1 30 || { fail "the service page sent no report"; return 1; }
}

# held_end SHIM FIRST [SECOND]: a download runs, removals hang, and FIRST ("close" or a
# signal's name) ends the program; once its tidy-up is held and the grace has passed, SECOND
# (a signal's name) follows.
# Prints the exit status, 124 when the program still runs 30 s later.
held_end() {
    start "$1" || return 1
    e2e_fetch "/ending/slow?size=50000000" || { fail "the agent could not start the download ($2)"; return 1; }
    wait_until 15 e2e_downloads_running || { fail "the download did not start ($2)"; return 1; }
    touch "$HUNG_REMOVAL_FLAG"
    e2e_log "ending by $2 ${3:-}; Downloads: $(find "$E2E_DOWNLOADS" -printf '%P %s; ')"
    if [ "$2" = close ]; then
        e2e_close_window "$MAIN"
    else
        kill -"$2" "$E2E_APP_PID"
    fi
    wait_until 10 held || { fail "the tidy-up after $2 was never held in a removal"; return 1; }
    if [ -n "${3:-}" ]; then
        # Past the grace in which a further signal is the same request as the first.
        sleep 1.5
        kill -"$3" "$E2E_APP_PID"
    fi
    e2e_wait_app_exit 30
    ENDED=$?
    rm -f "$HUNG_REMOVAL_FLAG"
    e2e_log "ended with status $ENDED"
}

# A page that starts a slow download every 50 ms, until stopped.
START_DOWNLOADS="window.starting = setInterval(() => { const a = document.createElement('a'); a.href = '/ending/slow?size=50000000&n=' + Math.random(); a.download = ''; document.body.appendChild(a); a.click(); a.remove(); }, 50); return 'ok'"

case_run() {
    local shim rc
    shim=$(dirname "$(dirname "$E2E_BINARY")")/tests/e2e/fixture/hung_removal.so
    [ -f "$shim" ] || { skip "no hanging file system at $shim (build the target hung_removal)"; return; }
    export HUNG_REMOVAL_FLAG=$E2E_WORK/hang HUNG_REMOVAL_LOG=$E2E_LOGS/hung-removals.log

    # first, then: the status it must give.
    while read -r first second want; do
        [ "$second" != - ] || second=
        held_end "$shim" "$first" "$second" || return
        [ "$ENDED" -ne 124 ] || { fail "the program still runs 30 s after $first $second, its tidy-up held"; return; }
        [ "$ENDED" -eq "$want" ] || { fail "$first $second with the tidy-up held ended the program with status $ENDED, not $want"; return; }
    done <<<"TERM INT 130
TERM - 143
close - 1"
    [ -n "$(e2e_downloads_entries)" ] || { fail "the held ends left nothing to sweep: was the tidy-up held at all?"; return; }

    # The next start removes what the ends could not.
    start || return
    wait_until 30 eval '[ -z "$(e2e_downloads_entries)" ]' || { fail "the next start did not sweep $(e2e_downloads_entries)"; return; }

    # Downloads that start while the program ends are cancelled and leave nothing either.
    control eval "$START_DOWNLOADS" >/dev/null || { fail "the agent could not start downloads"; return; }
    wait_until 15 e2e_downloads_running || { fail "the downloads did not start"; return; }
    kill -TERM "$E2E_APP_PID"
    e2e_wait_app_exit 30
    rc=$?
    [ "$rc" -eq 143 ] || { fail "SIGTERM amid starting downloads ended the program with status $rc"; return; }
    [ -z "$(e2e_downloads_entries)" ] || { fail "downloads started as the program ended left $(e2e_downloads_entries)"; return; }
}
