# The harness itself, without the program: name resolution, TLS trust, the stand-in and its
# foreign origin, the display and window manager, the fake system browser. When this fails, the other cases'
# verdicts say nothing about the program.

resolves_to_loopback() {
    [ "$(getent ahostsv4 "$E2E_HOST" | awk 'NR == 1 {print $1}')" = "127.0.0.1" ]
}

# getaddrinfo as GLib calls it (AI_ADDRCONFIG) must still answer with IPv4.
addrconfig_keeps_ipv4() {
    "$(e2e_python)" - "$E2E_HOST" <<'PY'
import socket, sys
infos = socket.getaddrinfo(sys.argv[1], 443, socket.AF_UNSPEC, socket.SOCK_STREAM, 0, socket.AI_ADDRCONFIG)
sys.exit(0 if any(i[4][0] == "127.0.0.1" for i in infos) else 1)
PY
}

# GIO's TLS (glib-networking, WebKit's stack) trusts the stand-in through the system trust.
# Needs PyGObject; reported as "unavailable" where it is not installed.
gio_tls_trusts_standin() {
    "$(e2e_python)" - "$E2E_HOST" <<'PY'
import sys
try:
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio
except Exception:
    print("unavailable")
    sys.exit(0)
client = Gio.SocketClient.new()
client.set_tls(True)
try:
    conn = client.connect_to_host(sys.argv[1], 443, None)
    conn.get_output_stream().write_all(b"HEAD /_standin/health HTTP/1.0\r\n\r\n", None)
    print("ok")
except Exception as e:
    print("failed: " + str(e))
    sys.exit(1)
PY
}

# download_answers SCENARIO "STATUS BYTES": /download answers as the scenario promises
# (BYTES may be a glob).
download_answers() {
    local got
    control scenario "$1" || return 1
    got=$(curl -s -o /dev/null --max-time 10 -w '%{http_code} %{size_download}' "$E2E_ORIGIN/download")
    # shellcheck disable=SC2053
    [[ $got == $2 ]] || {
        fail "download scenario $1 answers '$got', expected '$2'"
        return 1
    }
}

post_snapshot() {
    curl -sS --max-time 10 -o /dev/null -H 'Content-Type: application/json' \
        --data "{\"type\": \"snapshot\", \"pageId\": \"$1\"}" "$E2E_ORIGIN/report"
}

# A wait for a report takes none from before the latest mark: after a restart or reload, the
# snapshot it returns is the new page's, not the first one of the case.
reports_after_mark() {
    local got
    post_snapshot earlier || { fail "posting a report failed"; return 1; }
    e2e_mark_reports || { fail "could not mark the reports"; return 1; }
    got=$(control wait-report snapshot --timeout 1 2>/dev/null) && {
        fail "wait-report returned a snapshot from before the mark: $got"
        return 1
    }
    post_snapshot present || { fail "posting a report failed"; return 1; }
    got=$(control wait-report snapshot --timeout 10 | control get pageId)
    [ "$got" = present ] || { fail "wait-report after the mark returned page '$got', not the present one"; return 1; }
    got=$(control wait-report snapshot --after 0 --timeout 10 | control get pageId)
    [ "$got" = earlier ] || { fail "wait-report after mark 0 returned page '$got', not the first one"; return 1; }
    got=$(control reports --after "$E2E_REPORT_MARK" | control get 0.pageId)
    [ "$got" = present ] || { fail "the reports after the mark begin with page '$got'"; return 1; }
}

case_run() {
    local page gio opened
    resolves_to_loopback || { fail "$E2E_HOST does not resolve to 127.0.0.1"; return; }
    addrconfig_keeps_ipv4 || { fail "getaddrinfo with AI_ADDRCONFIG gives no IPv4 for $E2E_HOST"; return; }
    page=$(curl -sS --max-time 10 "$E2E_ORIGIN/app" 2>&1) || {
        fail "curl with the system trust cannot fetch $E2E_ORIGIN/app: $page"
        return
    }
    grep -q 'src="/agent.js"' <<<"$page" || { fail "GET /app is not the agent page"; return; }
    grep -qx 'GET /app' "$E2E_LOGS/requests.log" || { fail "the request log misses GET /app"; return; }
    page=$(curl -sS --max-time 10 "$E2E_FRAMES_ORIGIN/frame?tag=harness" 2>&1) || {
        fail "curl with the system trust cannot fetch the foreign origin $E2E_FRAMES_ORIGIN: $page"
        return
    }
    grep -q 'parent.postMessage' <<<"$page" || { fail "the foreign origin's /frame is not the frame page"; return; }
    grep -qx 'GET /frame?tag=harness' "$E2E_FRAMES_LOG" || { fail "the foreign origin's log misses its GET"; return; }
    ! grep -q ' /frame' "$E2E_LOGS/requests.log" || { fail "the service logged the foreign origin's request"; return; }
    reports_after_mark || return
    download_answers exact-limit "200 2097152" || return
    download_answers oversize "200 2097153" || return
    download_answers 503 "503 *" || return
    download_answers redirect "302 12" || return
    control scenario hang
    curl -s -o /dev/null --max-time 2 "$E2E_ORIGIN/download" && {
        fail "download scenario hang answered"
        return
    }
    gio=$(gio_tls_trusts_standin) || { fail "GIO TLS: $gio"; return; }
    e2e_log "GIO TLS check: $gio"

    gio open "https://elsewhere.example/harness?x=1" >>"$E2E_LOGS/gio.log" 2>&1
    wait_until 5 grep -qxF "https://elsewhere.example/harness?x=1" "$E2E_OPENED" || {
        fail "the fake default browser did not record a URL opened with GIO"
        return
    }
    gio open "mailto:help@example.org" >>"$E2E_LOGS/gio.log" 2>&1
    wait_until 5 grep -qxF "mailto:help@example.org" "$E2E_OPENED" || {
        fail "the fake default handler did not record a mailto URL"
        return
    }

    opened=$(stat -c %a "$XDG_RUNTIME_DIR")
    [ "$opened" = 700 ] || { fail "XDG_RUNTIME_DIR has mode $opened"; return; }
    e2e_screenshot "$E2E_LOGS/harness.png" && [ -s "$E2E_LOGS/harness.png" ] || {
        fail "no screenshot of the display"
        return
    }
}
