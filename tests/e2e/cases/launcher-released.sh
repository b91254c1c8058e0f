# After a successful connect the hidden launcher lets its page go: the launcher's web process
# (the program's first, with the lowest process number WebKit gives) ends, the launcher is
# never shown, and main's page goes on working.

# "NUMBER PID" of each running web process; WebKit passes its own number as first argument.
web_processes() {
    local pid
    for pid in $(pgrep -x WebKitWebProces); do
        printf '%s %s\n' "$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | sed -n 2p)" "$pid"
    done
}

case_run() {
    local seen=$E2E_LOGS/web-processes.txt first pid launcher value deadline
    : >"$seen"
    e2e_start_app
    # The launcher's process lives at least until its page has called connect: polled until
    # main's page has loaded, every web process ever running is noted.
    deadline=$((SECONDS + 40))
    until grep -q '"type": "snapshot"' "$E2E_LOGS/reports.jsonl" 2>/dev/null; do
        web_processes >>"$seen"
        [ "$SECONDS" -lt "$deadline" ] || { fail "main's page did not load"; return; }
        sleep 0.05
    done
    first=$(sort -n -u "$seen" | head -n 1)
    [ -n "$first" ] || { fail "no web process seen"; return; }
    pid=${first#* }
    wait_until 10 test ! -e "/proc/$pid" || {
        fail "the launcher's web process ($first) still runs after connect; running: $(web_processes | tr '\n' ';')"
        return
    }
    launcher=$(e2e_windows_ever_of 640x580 "$E2E_TITLE")
    [ -z "$launcher" ] || { fail "the launcher was shown: $launcher"; return; }
    value=$(control eval 'return 6 * 7') || { fail "main's page no longer runs commands"; return; }
    [ "$value" = 42 ] || { fail "main's page answered $value"; return; }
}
