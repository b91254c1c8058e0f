# The local pages' security policy in the engine that ships. The policy probe (built beside
# the program from tests/e2e/fixture) serves a fixture page through the real backend with the
# program's own policy and reports what the page could do; each row below must read as
# given, and nothing of the page may reach the stand-in. "refused" means the attempt failed
# and the engine reported the policy as the reason.

# row, expected outcome
ROWS="
ownScript ran
ownStyle applied
inlineScript blocked
inlineHandler blocked
inlineStyle blocked
styleAttribute blocked
dataImage loaded
remoteImage refused
fetchService refused
fetchLoopback refused
webSocket refused
"

case_run() {
    local probe rc row want got
    probe=$(dirname "$(dirname "$E2E_BINARY")")/tests/e2e/fixture/csp_probe
    [ -x "$probe" ] || { skip "no policy probe at $probe (build the target csp_probe)"; return; }
    timeout 60 "$probe" >"$E2E_LOGS/probe.json" 2>"$E2E_LOGS/probe.err"
    rc=$?
    [ "$rc" -eq 0 ] || { fail "the probe ended with status $rc: $(head -c 300 "$E2E_LOGS/probe.err")"; return; }
    got=$(control get error <"$E2E_LOGS/probe.json")
    [ "$got" = null ] || { fail "the probe page failed: $got"; return; }
    while read -r row want; do
        [ -n "$row" ] || continue
        got=$(control get "rows.$row" <"$E2E_LOGS/probe.json")
        [ "$got" = "$want" ] || { fail "$row: $got, expected $want"; return; }
    done <<<"$ROWS"
    ! grep -q 'csp-probe' "$E2E_LOGS/requests.log" || {
        fail "the page reached the stand-in: $(grep 'csp-probe' "$E2E_LOGS/requests.log" | tr '\n' ' ')"
        return
    }
}
