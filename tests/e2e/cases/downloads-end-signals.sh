# End signals come in bursts, and one burst is one request: with downloads running, SIGTERM
# then SIGHUP a moment apart (a logout's stop of the user's scope) ends the program by SIGTERM
# (143), two SIGHUPs (a closed terminal: the shell's, then the kernel's) by SIGHUP (129), and
# nothing of the downloads stays in Downloads. Closing main with a SIGTERM right behind it (a
# logout closes windows, then signals) is one request too, and so is a SIGTERM that comes first
# and is read in the same turn of the event loop as main's close: both end by SIGTERM with
# nothing left. A preloaded library holds the tidy-up in a removal until the second request has
# been sent (as a slow file system would), so that it surely comes during the end. Last, started
# with SIGHUP ignored (nohup), the program keeps it ignored: a SIGHUP leaves it running and
# downloading, and a SIGTERM then ends it (143).
E2E_CASE_TIMEOUT=300

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"
# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

# fetch_two WHAT: two more slow downloads under way than there are now.
fetch_two() {
    local before i
    before=$(find "$E2E_DOWNLOADS" -mindepth 1 -maxdepth 1 -name '.download-*' 2>/dev/null | wc -l)
    for i in 1 2; do
        e2e_fetch "/ending/slow?size=50000000&n=$i" || { fail "the agent could not start a download ($1)"; return 1; }
    done
    wait_until 30 e2e_downloads_running $((before + 2)) || { fail "the downloads did not start ($1): $(e2e_downloads_entries)"; return 1; }
}

# The running program is held in a removal. Read by the shell itself, so that a busy machine
# does not hold the case long past the moment.
held() {
    local pid call
    [ -f "$HUNG_REMOVAL_LOG" ] || return 1
    while read -r pid call; do
        [ "$pid" = "$E2E_APP_PID" ] && return 0
    done <"$HUNG_REMOVAL_LOG"
    return 1
}

# wait_held SECONDS: polls held every 20 ms; the second request must come well within the
# grace (a second) of the first.
wait_held() {
    local tries=$(($1 * 50))
    while ! held; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.02
    done
}

# start_downloading WHAT: the program, with the hanging file system preloaded (removals go on
# as usual until the case holds them), main, this start's report and two slow downloads under
# way; MAIN is set.
start_downloading() {
    LD_PRELOAD=$SHIM e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window ($1)"; return 1; }
    e2e_wait_fresh_snapshot 1 30 || { fail "the service page sent no report ($1)"; return 1; }
    fetch_two "$1"
}

# held_then FIRST SECOND: FIRST ("close" or a signal's name) begins the end; once its tidy-up is
# held in a removal, the signal SECOND follows and the tidy-up goes on.
held_then() {
    touch "$HUNG_REMOVAL_FLAG"
    if [ "$1" = close ]; then
        e2e_close_window "$MAIN"
    else
        kill -"$1" "$E2E_APP_PID"
    fi
    wait_held 10 || { rm -f "$HUNG_REMOVAL_FLAG"; fail "the tidy-up after $1 was never held in a removal"; return 1; }
    kill -"$2" "$E2E_APP_PID"
    rm -f "$HUNG_REMOVAL_FLAG"
}

# A SIGTERM and main's close request that the program reads in one turn of its event loop:
# both wait while it is stopped, the close in its X connection (the window manager's
# WM_DELETE_WINDOW, asked for with _NET_CLOSE_WINDOW, so that no key grab puts focus events
# before it), the signal pending; once it goes on, the signal's handler runs first, and the
# close is the first X event it reads.
term_and_close_at_once() {
    kill -STOP "$E2E_APP_PID"
    wmctrl -i -c "$MAIN"
    # The window manager's close request is on its way to the stopped program.
    sleep 1
    kill -TERM "$E2E_APP_PID"
    kill -CONT "$E2E_APP_PID"
}

# check_end WHAT WANT: the program ended within 15 s with status WANT and left nothing.
check_end() {
    local rc
    e2e_wait_app_exit 15
    rc=$?
    e2e_log "$1: status $rc"
    [ "$rc" -ne 124 ] || { fail "$1: the program still runs 15 s later"; return 1; }
    [ "$rc" -eq "$2" ] || { fail "$1 ended the program with status $rc, not $2"; return 1; }
    [ -z "$(e2e_downloads_entries)" ] || { fail "$1 left in Downloads: $(find "$E2E_DOWNLOADS" -printf '%P %s; ')"; return 1; }
}

# Bit N-1 of the program's mask of ignored signals (/proc/PID/status SigIgn) for signal N.
ignores() {
    local mask
    mask=$(sed -n 's/^SigIgn:\t*//p' "/proc/$E2E_APP_PID/status")
    [ $((0x$mask >> ($1 - 1) & 1)) -eq 1 ]
}

# what ending want
ENDINGS="TERM-HUP held_then TERM HUP;143
HUP-HUP held_then HUP HUP;129
close-TERM held_then close TERM;143
TERM-and-close-in-one-turn term_and_close_at_once;143"

case_run() {
    local what ending want
    SHIM=$(dirname "$(dirname "$E2E_BINARY")")/tests/e2e/fixture/hung_removal.so
    [ -f "$SHIM" ] || { skip "no hanging file system at $SHIM (build the target hung_removal)"; return; }
    export HUNG_REMOVAL_FLAG=$E2E_WORK/hang HUNG_REMOVAL_LOG=$E2E_LOGS/hung-removals.log
    while IFS=';' read -r ending want; do
        what=${ending%% *}
        ending=${ending#* }
        start_downloading "$what" || return
        e2e_log "ending by $what"
        $ending || return
        check_end "$what" "$want" || return
    done <<<"$ENDINGS"

    E2E_APP_LAUNCH="env --ignore-signal=HUP" start_downloading "SIGHUP ignored" || return
    ignores 1 || { fail "started with SIGHUP ignored, the program does not ignore it"; return; }
    ignores 2 && { fail "the program ignores SIGINT, started with its default action"; return; }
    kill -HUP "$E2E_APP_PID"
    e2e_agent_answers 15 || { fail "the service page runs no commands after a SIGHUP ignored at the start"; return; }
    fetch_two "after SIGHUP" || return
    e2e_app_running || { fail "a SIGHUP ignored at the start ended the program"; return; }
    kill -TERM "$E2E_APP_PID"
    check_end "SIGTERM after a SIGHUP ignored at the start" 143 || return
}
