# The program and WebKit's network process get the end signal together, as a Ctrl+C in a
# terminal (the whole process group) or a logout (every process of the user's scope) sends it:
# with four downloads running, one `kill -TERM PROGRAM NETWORK_PROCESS` ends the program by
# SIGTERM (143), never a crash, and nothing of the downloads stays in Downloads; so does a
# SIGTERM to the program's process group, started as its leader. The two take turns, try after
# try, so that a fault of one try in ten shows within them more often than not. Closing main then still ends it with status 0 and nothing left.
# Each end runs beside a busy loop per core, as on a loaded machine: a process killed by the
# signal then lingers in /proc for a moment, and the engine crashed when asked to cancel a
# download of such a process.
E2E_CASE_TIMEOUT=600

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"
# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

TRIES=24
DOWNLOADS=4

BUSY=()

busy_cores() {
    local i
    for i in $(seq "$(nproc)"); do
        (while :; do :; done) &
        BUSY+=("$!")
    done
}

idle_cores() {
    [ ${#BUSY[@]} -eq 0 ] && return 0
    kill "${BUSY[@]}"
    wait "${BUSY[@]}" 2>/dev/null
    BUSY=()
}

# The program, as the leader of its own process group, with main, this start's report and
# DOWNLOADS slow downloads under way; MAIN and NETWORK (its network processes) are set.
start_downloading() {
    local i
    E2E_APP_LAUNCH=setsid e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window ($1)"; return 1; }
    e2e_wait_fresh_snapshot 1 30 || { fail "the service page sent no report ($1)"; return 1; }
    for i in $(seq "$DOWNLOADS"); do
        e2e_fetch "/ending/slow?size=50000000&n=$i" || { fail "the agent could not start download $i ($1)"; return 1; }
    done
    wait_until 30 e2e_downloads_running "$DOWNLOADS" || { fail "the downloads did not start ($1): $(e2e_downloads_entries)"; return 1; }
    NETWORK=$(e2e_network_processes | tr '\n' ' ')
    [ -n "$NETWORK" ] || { fail "found no network process of the program ($1)"; return 1; }
}

# check_end WHAT STATUS WANT: the program ended with WANT, and once its network processes are
# gone too, Downloads holds nothing.
check_end() {
    local pid
    [ "$2" -ne 124 ] || { fail "$1: the program still runs 15 s later"; return 1; }
    [ "$2" -eq "$3" ] || {
        fail "$1 ended the program with status $2, not $3: $(grep -m 3 -i 'segmentation\|crash\|critical' "$E2E_LOGS/app.err" | tr '\n' ';')"
        return 1
    }
    for pid in $NETWORK; do
        wait_until 15 eval '[ ! -d /proc/$pid ] || [ "$(awk "{print \$3}" /proc/$pid/stat 2>/dev/null)" = Z ]' ||
            e2e_log "network process $pid outlived the program by 15 s"
    done
    [ -z "$(e2e_downloads_entries)" ] || { fail "$1 left in Downloads: $(find "$E2E_DOWNLOADS" -printf '%P %s; ')"; return 1; }
}

# end_together TRY: the program, as the leader of its process group, ends by SIGTERM sent in
# one call to it and its network processes (odd tries), or to its whole process group (even
# tries), while four downloads run.
end_together() {
    local rc pgid pid how
    start_downloading "try $1" || return 1
    pgid=$(ps -o pgid= -p "$E2E_APP_PID" | tr -d ' ')
    [ "$pgid" = "$E2E_APP_PID" ] || { fail "the program does not lead its process group ($pgid)"; return 1; }
    for pid in $NETWORK; do
        [ "$(ps -o pgid= -p "$pid" | tr -d ' ')" = "$pgid" ] || { fail "network process $pid is not in the program's process group"; return 1; }
    done
    busy_cores
    if [ $(($1 % 2)) -eq 1 ]; then
        how="SIGTERM to the program and its network processes $NETWORK"
        # shellcheck disable=SC2086
        kill -TERM "$E2E_APP_PID" $NETWORK
    else
        how="SIGTERM to the process group $pgid"
        kill -TERM -- "-$pgid"
    fi
    e2e_wait_app_exit 15
    rc=$?
    idle_cores
    e2e_log "try $1: $how; status $rc"
    check_end "$how (try $1)" "$rc" 143
}

case_run() {
    local try rc
    for try in $(seq "$TRIES"); do
        end_together "$try" || return
    done

    start_downloading "close" || return
    busy_cores
    e2e_close_window "$MAIN"
    e2e_wait_app_exit 15
    rc=$?
    idle_cores
    check_end "closing main" "$rc" 0 || return
}
