# Download pages that must not lead to the update prompt, one program run each: an error
# status, a redirect (its target names a newer version, its own body nothing), a body one
# byte over 2 MiB, invalid UTF-8, a name only in an attribute, names only in a comment, a
# script and a style; and servers that never finish (see HELD_SCENARIOS in the stand-in): no answer at
# all, headers that never end, a page trickled one byte a second, a huge Content-Length
# with a short page held open, an error status whose body is held open, and a TLS handshake
# that stalls. Each run fetches the download page once, even across a second service page
# load, shows no window but main and writes nothing to standard error. A held server sees the
# program hang up within 12 s of its request; an error status is not read past its headers,
# so that one is left at once. A body of exactly 2 MiB naming a newer version is the
# control: the same run and the same look must find its prompt.

# Fifteen runs of the program, each up to 40 s on a busy machine.
E2E_CASE_TIMEOUT=660

UPDATE_TITLE=$E2E_PRODUCT_NAME
# How long after the second page load a prompt gets to appear; the control's prompt is
# mapped well within a second of its GET /download.
PROMPT_GRACE=3

# scenario, expected prompt windows, seconds within which the program hangs up on a held
# server (- for a server that answers in full)
SCENARIOS="
404 0 -
503 0 -
redirect 0 -
oversize 0 -
invalid-utf8 0 -
newer-in-href 0 -
newer-hidden 0 -
hang 0 12
endless-headers 0 12
trickle 0 12
huge-length 0 12
error-held-open 0 3
tls-stall 0 12
exact-limit 1 -
"

requests_since() {
    tail -n +"$(($1 + 1))" "$E2E_LOGS/requests.log" | grep -cx "$2"
}

# What the stand-in logs for the program's fetch of the download page: the request, or for a
# stalled handshake the connection, as no request ever arrives.
request_line() {
    if [ "$1" = tls-stall ]; then echo "STALL tls"; else echo "GET /download"; fi
}

# The stand-in's events of this run (see --events): "EPOCH request NAME" when the download
# page is asked for, "EPOCH hung up after S s" when a held server's client gives up.
events_since() {
    tail -n +"$(($1 + 1))" "$E2E_LOGS/download-events.log"
}

request_epoch() {
    events_since "$1" | awk '$2 == "request" {print $1; exit}'
}

hung_up_after() {
    events_since "$1" | sed -n 's/^[0-9.]* hung up after \([0-9.]*\) s$/\1/p' | head -n 1
}

# await_hangup EVENTS_MARK SECONDS: the held server saw the program give up within SECONDS.
await_hangup() {
    local held_mark=$1 after
    wait_until 25 eval '[ -n "$(hung_up_after "$held_mark")" ]' || { bad "the program never hung up"; return; }
    after=$(hung_up_after "$held_mark")
    e2e_log "the program hung up $after s after its request"
    awk -v a="$after" -v l="$2" 'BEGIN { exit !(a <= l) }' || bad "the program hung up only $after s after its request, not within $2 s"
}

# The newest thread that carries the program's own name (threads of the toolkits and of
# WebKit name themselves): the update check while its request hangs.
newest_unnamed_thread() {
    local pid=$E2E_APP_PID comm task tid best=""
    comm=$(cat "/proc/$pid/comm")
    for task in /proc/"$pid"/task/*; do
        tid=${task##*/}
        [ "$tid" != "$pid" ] && [ "$(cat "$task/comm" 2>/dev/null)" = "$comm" ] || continue
        if [ -z "$best" ] || [ "$tid" -gt "$best" ]; then best=$tid; fi
    done
    printf '%s\n' "$best"
}

task_count() {
    find "/proc/$E2E_APP_PID/task" -mindepth 1 -maxdepth 1 | wc -l
}

# The check thread of a request that is never answered, taken as GET /download arrives:
# the newest thread with the program's own name (threads of the toolkits and of WebKit name
# themselves). It must end at its 10 s time-out, counted from the stand-in's own time of the
# request (a busy machine may show the request to this script late).
CHECK_TID="" CHECK_SEEN=0 CHECK_TASKS=0

note_check_thread() {
    local epoch
    CHECK_TID=$(newest_unnamed_thread)
    epoch=$(request_epoch "$1")
    CHECK_SEEN=$(awk -v e="$epoch" 'BEGIN { printf "%.0f", e * 1e9 }')
    CHECK_TASKS=$(task_count)
    [ -n "$CHECK_TID" ] && [ -n "$epoch" ] || bad "no thread of the check found"
}

await_check_thread_end() {
    local lived
    wait_until 14 test ! -d "/proc/$E2E_APP_PID/task/$CHECK_TID" || {
        bad "thread $CHECK_TID still runs 14 s after GET /download"
        return
    }
    lived=$((($(date +%s%N) - CHECK_SEEN) / 1000000))
    e2e_log "hang: check thread $CHECK_TID ended ${lived} ms after GET /download; tasks $CHECK_TASKS -> $(task_count)"
    [ "$lived" -ge 8000 ] || bad "thread $CHECK_TID ended ${lived} ms after GET /download, before the time-out"
}

WHY=""

bad() {
    WHY=$*
    return 1
}

# run_scenario NAME PROMPTS HANGUP: fails with the reason in WHY.
run_scenario() {
    local name=$1 want=$2 hangup=$3 mark events before main new got id request
    control scenario "$name" || { bad "unknown stand-in scenario"; return; }
    request=$(request_line "$name")
    mark=$(wc -l <"$E2E_LOGS/requests.log")
    events=$(wc -l <"$E2E_LOGS/download-events.log")
    before=$(e2e_clients_ever)
    e2e_start_app
    wait_until 30 eval '[ "$(requests_since "$mark" "$request")" -ge 1 ]' || {
        bad "no $request"
        return
    }
    if [ "$name" = hang ]; then
        note_check_thread "$events" || return
    fi
    main=$(e2e_wait_window "$E2E_TITLE" 20 1180x820) || { bad "no visible main window"; return; }

    control wait-report snapshot --timeout 20 >/dev/null || { bad "the service page sent no report"; return; }
    e2e_mark_reports || { bad "could not mark the reports"; return; }
    control eval 'setTimeout(function () { location.reload(); }, 50); return "reloading"' >/dev/null || {
        bad "the agent did not take the reload"
        return
    }
    control wait-report snapshot --timeout 20 >/dev/null || { bad "main did not load the service page again"; return; }
    if [ "$name" = hang ]; then
        await_check_thread_end || return
    fi
    if [ "$hangup" != - ]; then
        await_hangup "$events" "$hangup" || return
    fi
    sleep "$PROMPT_GRACE"

    new=$(e2e_clients_ever | grep -vxF -e "$main" -f <(printf '%s\n' "$before"))
    got=$(printf '%s' "$new" | grep -c .)
    [ "$got" -eq "$want" ] || {
        bad "$got windows besides main, expected $want: $(e2e_describe_windows | grep -v "^$main " | tr '\n' ';')"
        return
    }
    for id in $new; do
        [ "$(e2e_window_title "$id")" = "$UPDATE_TITLE" ] && [ "$(e2e_window_size "$id")" = 480x300 ] &&
            e2e_window_viewable "$id" || { bad "window $id is not a visible 480x300 prompt"; return; }
    done
    got=$(requests_since "$mark" "$request")
    [ "$got" -eq 1 ] || { bad "$got times $request in the run"; return; }
    got=$(requests_since "$mark" "GET /download/elsewhere")
    [ "$got" -eq 0 ] || { bad "the redirect was followed"; return; }
    e2e_app_running || { bad "the program ended"; return; }
    cp "$E2E_LOGS/app.err" "$E2E_LOGS/app-$name.err"
    [ ! -s "$E2E_LOGS/app.err" ] || { bad "standard error: $(head -c 300 "$E2E_LOGS/app.err")"; return; }
}

case_run() {
    local name want hangup rc
    while read -r name want hangup; do
        [ -n "$name" ] || continue
        # $TALVERIN_E2E_SCENARIOS (names separated by spaces) runs only those.
        [ -z "${TALVERIN_E2E_SCENARIOS:-}" ] || [[ " $TALVERIN_E2E_SCENARIOS " == *" $name "* ]] || continue
        e2e_log "scenario $name: start"
        WHY=""
        run_scenario "$name" "$want" "$hangup"
        rc=$?
        e2e_stop_app
        [ "$rc" -eq 0 ] || { fail "$name: ${WHY:-status $rc}"; return; }
        e2e_log "scenario $name: passed"
    done <<<"$SCENARIOS"
}
