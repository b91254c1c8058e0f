# A download the hook refuses (here because a file stands where the Downloads folder belongs,
# so the folder cannot be made): nothing is written, no status window shows, and a refusal
# reports nothing although the engine signals its cancellation as a failure.

STATUS_TITLE="$E2E_PRODUCT_NAME downloads"

case_run() {
    local main
    mkdir -p "$(dirname "$E2E_DOWNLOADS")"
    printf 'not a folder\n' >"$E2E_DOWNLOADS"
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }
    control eval "const a = document.createElement('a'); a.href = '/files/report.pdf'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null ||
        { fail "the agent could not start the download"; return; }
    wait_until 10 grep -q '^GET /files/report.pdf' "$E2E_LOGS/requests.log" || { fail "the download was never requested"; return; }
    sleep 3
    [ "$(cat "$E2E_DOWNLOADS")" = "not a folder" ] || { fail "the file in the Downloads folder's place changed"; return; }
    [ -z "$(find "$HOME" -name 'report*' -print -quit)" ] || { fail "a file was written: $(find "$HOME" -name 'report*')"; return; }
    [ -z "$(e2e_windows_ever_of 380x100 "$STATUS_TITLE")" ] || { fail "a status window was shown for a refused download"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
