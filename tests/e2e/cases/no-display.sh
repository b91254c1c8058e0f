# Without a display the application cannot be built: the program ends with exit code 101
# and says why on standard error, and opens nothing.

case_run() {
    (cd "$E2E_WORK" && exec env -u DISPLAY -u WAYLAND_DISPLAY "$E2E_APP" \
        >"$E2E_LOGS/app.out" 2>"$E2E_LOGS/app.err") &
    E2E_APP_PID=$!
    local status
    e2e_wait_app_exit 20
    status=$?
    [ "$status" -eq 101 ] || { fail "exit status $status, expected 101"; return; }
    grep -qF "$E2E_PRODUCT_NAME desktop could not start: " "$E2E_LOGS/app.err" || {
        fail "standard error does not say why: $(head -c 300 "$E2E_LOGS/app.err")"
        return
    }
    [ ! -s "$E2E_LOGS/requests.log" ] || { fail "the stand-in was contacted"; return; }
}
