# The program starts with the service reachable, keeps running and writes nothing to
# standard error.

case_run() {
    e2e_start_app
    sleep 6
    e2e_app_running || {
        e2e_wait_app_exit 1
        fail "the program ended during start-up with status $? (stderr: $(head -c 300 "$E2E_LOGS/app.err"))"
        return
    }
    [ ! -s "$E2E_LOGS/app.err" ] || {
        fail "standard error is not empty: $(head -c 300 "$E2E_LOGS/app.err")"
        return
    }
}
