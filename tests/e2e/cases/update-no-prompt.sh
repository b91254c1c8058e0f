# Download pages that must not lead to the update prompt, one program run each: an error
# status, a redirect (its target names a newer version, its own body nothing), a body one
# byte over 2 MiB, invalid UTF-8, a server that never answers, a name only in an attribute, names only
# in a comment, a script and a style. Each run fetches the download page once, even across a
# second service page load, shows no window but main and writes nothing to standard error.
# A body of exactly 2 MiB naming a newer version is the control: the same run and the same
# look must find its prompt.

# Nine runs of the program, each up to half a minute on a busy machine.
E2E_CASE_TIMEOUT=420

UPDATE_TITLE="Talverin Marindel Edition"
# How long after the second page load a prompt gets to appear; the control's prompt is
# mapped well within a second of its GET /download.
PROMPT_GRACE=3

# scenario, expected prompt windows
SCENARIOS="
404 0
503 0
redirect 0
oversize 0
invalid-utf8 0
newer-in-href 0
newer-hidden 0
hang 0
exact-limit 1
"

requests_since() {
    tail -n +"$(($1 + 1))" "$E2E_LOGS/requests.log" | grep -cx "$2"
}

snapshots() {
    grep -c '"type": "snapshot"' "$E2E_LOGS/reports.jsonl" 2>/dev/null
}

page_loads_at_least() {
    [ "$(snapshots)" -ge "$1" ]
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
# themselves). It must end at its 10 s time-out.
CHECK_TID="" CHECK_SEEN=0 CHECK_TASKS=0

note_check_thread() {
    CHECK_TID=$(newest_unnamed_thread)
    CHECK_SEEN=$(date +%s%N)
    CHECK_TASKS=$(task_count)
    [ -n "$CHECK_TID" ] || bad "no thread of the check found"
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

# run_scenario NAME PROMPTS: fails with the reason in WHY.
run_scenario() {
    local name=$1 want=$2 mark loads before main new got id
    control scenario "$name" || { bad "unknown stand-in scenario"; return; }
    mark=$(wc -l <"$E2E_LOGS/requests.log")
    loads=$(snapshots)
    before=$(e2e_clients_ever)
    e2e_start_app
    wait_until 30 eval '[ "$(requests_since "$mark" "GET /download")" -ge 1 ]' || {
        bad "no GET /download"
        return
    }
    if [ "$name" = hang ]; then
        note_check_thread || return
    fi
    main=$(e2e_wait_window "$E2E_TITLE" 20 1180x820) || { bad "no visible main window"; return; }

    wait_until 20 page_loads_at_least $((loads + 1)) || { bad "the service page sent no report"; return; }
    control eval 'setTimeout(function () { location.reload(); }, 50); return "reloading"' >/dev/null || {
        bad "the agent did not take the reload"
        return
    }
    wait_until 20 page_loads_at_least $((loads + 2)) || { bad "main did not load the service page again"; return; }
    if [ "$name" = hang ]; then
        await_check_thread_end || return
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
    got=$(requests_since "$mark" "GET /download")
    [ "$got" -eq 1 ] || { bad "$got GET /download in the run"; return; }
    got=$(requests_since "$mark" "GET /download/elsewhere")
    [ "$got" -eq 0 ] || { bad "the redirect was followed"; return; }
    e2e_app_running || { bad "the program ended"; return; }
    cp "$E2E_LOGS/app.err" "$E2E_LOGS/app-$name.err"
    [ ! -s "$E2E_LOGS/app.err" ] || { bad "standard error: $(head -c 300 "$E2E_LOGS/app.err")"; return; }
}

case_run() {
    local name want rc
    while read -r name want; do
        [ -n "$name" ] || continue
        e2e_log "scenario $name: start"
        WHY=""
        run_scenario "$name" "$want"
        rc=$?
        e2e_stop_app
        [ "$rc" -eq 0 ] || { fail "$name: ${WHY:-status $rc}"; return; }
        e2e_log "scenario $name: passed"
    done <<<"$SCENARIOS"
}
