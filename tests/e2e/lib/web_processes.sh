# Sourced by the cases that end the program's web or network processes and watch the pages
# come back.

STATUS_TITLE="$E2E_PRODUCT_NAME downloads"

# PIDs of the program's processes named COMM (as /proc cuts names, to 15 characters), one a
# line: every one below the program (the sandbox puts them a few levels down). The case's PID
# namespace holds only this run.
e2e_processes_named() {
    local queue=("$E2E_APP_PID") pid child
    while [ ${#queue[@]} -gt 0 ]; do
        pid=${queue[0]}
        queue=("${queue[@]:1}")
        for child in $(pgrep -P "$pid"); do
            queue+=("$child")
            [ "$(cat "/proc/$child/comm" 2>/dev/null)" = "$1" ] && echo "$child"
        done
    done
}

# Every WebKitWebProcess below the program.
e2e_web_processes() {
    e2e_processes_named WebKitWebProces
}

# Every WebKitNetworkProcess below the program.
e2e_network_processes() {
    e2e_processes_named WebKitNetworkPr
}

# e2e_kill_processes web|network: kills every such process of the program with SIGKILL;
# false when there is none.
e2e_kill_processes() {
    local pids
    pids=$("e2e_$1_processes" | tr '\n' ' ')
    [ -n "$pids" ] || return 1
    e2e_log "killing $1 processes $pids"
    # shellcheck disable=SC2086
    kill -KILL $pids
}

# Processor time (clock ticks) that a process has used so far.
cpu_ticks() {
    awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0
}

# The web process of the service page: the one that works while the agent keeps its page busy.
e2e_service_web_process() {
    local pid before=() best="" most=-1 used i=0 pids
    mapfile -t pids < <(e2e_web_processes)
    for pid in "${pids[@]}"; do before+=("$(cpu_ticks "$pid")"); done
    control eval 'const end = Date.now() + 1500; while (Date.now() < end) {} return 1' >/dev/null || return 1
    for pid in "${pids[@]}"; do
        used=$(($(cpu_ticks "$pid") - before[i]))
        i=$((i + 1))
        [ "$used" -gt "$most" ] && { most=$used; best=$pid; }
    done
    [ -n "$best" ] && echo "$best"
}

# The pageId of every snapshot the service page has sent since the program's latest start,
# oldest first.
e2e_snapshot_pages() {
    control reports --after "$E2E_START_MARK" | "$(e2e_python)" -c '
import json, sys
for r in json.load(sys.stdin):
    if r.get("type") == "snapshot":
        print(r.get("pageId"))'
}

snapshots_at_least() {
    [ "$(e2e_snapshot_pages | sort -u | wc -l)" -ge "$1" ]
}

# e2e_wait_fresh_snapshot COUNT SECONDS: waits until COUNT snapshots of distinct pages arrived
# since the program's latest start. To wait for the page that an action brings, mark the
# reports before the action instead (e2e_mark_reports, then control wait-report snapshot).
e2e_wait_fresh_snapshot() {
    wait_until "$2" snapshots_at_least "$1"
}

# How often the service's application page was requested so far.
e2e_app_requests() {
    grep -cx 'GET /app' "$E2E_LOGS/requests.log"
}

# e2e_app_page_stays SECONDS: nothing loads the application page again for SECONDS.
e2e_app_page_stays() {
    local requests
    requests=$(e2e_app_requests)
    sleep "$1"
    [ "$(e2e_app_requests)" -eq "$requests" ]
}

# The agent clicks a download link of its own, as the service page's download buttons do.
e2e_page_downloads() {
    control eval "const a = document.createElement('a'); a.href = '/files/$1'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null
}

# "X Y" of a window's client area on the screen.
e2e_client_origin() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}'
}

# e2e_status_in_corner STATUS: the status window lies inside main's client area, its lower
# right corner 20 px in from main's.
e2e_status_in_corner() {
    local main mx my mw mh sx sy sw sh
    main=$(e2e_find_window "$E2E_TITLE") || { echo "no main window"; return 1; }
    read -r mx my < <(e2e_client_origin "$main")
    read -r mw mh < <(e2e_window_size "$main" | tr x ' ')
    read -r sx sy < <(e2e_client_origin "$1")
    read -r sw sh < <(e2e_window_size "$1" | tr x ' ')
    e2e_log "main's client area ${mw}x$mh at $mx,$my; status window ${sw}x$sh at $sx,$sy"
    [ "$((sx + sw))" = "$((mx + mw - 20))" ] && [ "$((sy + sh))" = "$((my + mh - 20))" ] || {
        echo "the status window (${sw}x$sh) is at $sx,$sy, not at main's lower right ($((mx + mw - 20 - sw)),$((my + mh - 20 - sh)))"
        return 1
    }
}

# A download of NAME shows the status window at main's lower right, from its first showing
# on (the download takes 3 s, so that its first status is the only one meanwhile), and the
# window hides itself once its row has gone: its page runs (an empty panel of a dead page
# never hides).
e2e_status_shows_and_hides() {
    local status where
    control eval "const a = document.createElement('a'); a.href = '/slow/$1?seconds=3'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null ||
        { echo "the agent could not start the download"; return 1; }
    status=$(e2e_wait_window "$STATUS_TITLE" 40 380x100) || {
        echo "no visible 380x100 status window; windows: $(e2e_describe_windows | tr '\n' ';')"
        return 1
    }
    e2e_screenshot "$E2E_LOGS/status-$1.png"
    where=$(e2e_status_in_corner "$status") || { echo "first showing: $where"; return 1; }
    # The row stays 5 s after the download's end.
    wait_until 20 eval '! e2e_window_viewable "$status"' || {
        e2e_screenshot "$E2E_LOGS/status-stays-$1.png"
        echo "the status window stays after its row has gone"
        return 1
    }
}
