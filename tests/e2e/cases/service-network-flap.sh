# The network monitor cannot defeat main's back-off. While the service cannot be reached
# (GET /app ends its connection unanswered), the namespace's routes change every 0.25 s for
# 60 s: for 30 s a route beside the default one comes and goes (GIO reports "available" at
# each change, though nothing came back), then for 30 s the default route itself (the network
# really goes and comes back at each change). The back-off allows some ten loads in that
# minute, and the network coming back one more per wait that runs its full course; the limit
# below leaves room for the network library asking twice for a connection cut short. Without
# the judgement of the monitor's reports main loaded the page at each change, 200 times and
# more. F5 then still brings the service back at once.
E2E_CASE_TIMEOUT=170

FLAP_SECONDS=30
MOST_LOADS=24

app_requests() {
    grep -cx 'GET /app' "$E2E_LOGS/requests.log"
}

# flap COUNT ROUTE...: deletes and adds the route again, every 0.25 s, COUNT times.
flap() {
    local count=$1 i
    shift
    for ((i = 0; i < count; i++)); do
        ip route del "$@" 2>/dev/null
        sleep 0.125
        ip route add "$@" 2>/dev/null
        sleep 0.125
    done
}

case_run() {
    local before after
    ip route show default | grep -q . && { skip "the namespace has a default route"; return; }
    control app-page drop || { fail "the stand-in cannot drop the service page"; return; }
    FW_STARTUP_TRACE=1 e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    wait_until 20 grep -q 'fw-trace .* page load retry in main' "$E2E_LOGS/app.err" || {
        fail "main did not wait for a retry after the failed load"
        return
    }

    before=$(app_requests)
    ip route add default dev lo || { fail "cannot add a default route"; return; }
    ip route add 198.51.100.0/24 dev lo || { fail "cannot add a route"; return; }
    flap $((FLAP_SECONDS * 4)) 198.51.100.0/24 dev lo
    flap $((FLAP_SECONDS * 4)) default dev lo
    after=$(app_requests)
    e2e_log "$((after - before)) loads of the application page while the routes changed"
    [ $((after - before)) -le "$MOST_LOADS" ] || {
        fail "$((after - before)) loads of the application page in $((FLAP_SECONDS * 2)) s of route changes"
        return
    }
    grep -q 'fw-trace .* network back main' "$E2E_LOGS/app.err" || {
        fail "the network coming back never brought a retry forward"
        return
    }

    control app-page serve
    e2e_mark_reports || { fail "could not mark the reports"; return; }
    e2e_activate_window "$MAIN"
    xdotool key --clearmodifiers F5
    control wait-report loaded --timeout 20 >/dev/null || { fail "F5 did not bring the service back"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
