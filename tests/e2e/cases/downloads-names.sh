# Download names at the edges: a name of 250 bytes is saved under that name, and names that
# name no file ("..", "", ".", "...", "/", "   ", here from a download URL without a path to
# fall back on) are saved as talverin-download, then talverin-download (1), ... never under
# the Downloads folder's own name.

fetch() {
    control eval "const a = document.createElement('a'); a.href = '$1'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null
}

complete_file() {
    [ -f "$1" ] && [ "$(stat -c %s "$1")" = 1024 ]
}

case_run() {
    local long n=0 name expected problems=""
    long=$(printf 'n%.0s' $(seq 246)).pdf
    e2e_start_app
    e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }

    for name in .. '' . ... %2F %20%20%20; do
        expected=talverin-download
        [ "$n" -gt 0 ] && expected="talverin-download ($n)"
        fetch "/?name=$name" || { fail "the agent could not start the download"; return; }
        wait_until 10 complete_file "$E2E_DOWNLOADS/$expected" || problems="$problems; the name '$name' was not saved as '$expected'"
        n=$((n + 1))
    done
    fetch "/named?name=$long" || { fail "the agent could not start the download"; return; }
    wait_until 10 complete_file "$E2E_DOWNLOADS/$long" || problems="$problems; the 250-byte name was not saved"
    sleep 1
    [ -z "$problems" ] || { fail "${problems#; }; Downloads holds: $(ls -A "$E2E_DOWNLOADS" 2>&1 | cut -c1-40 | tr '\n' ' ')"; return; }
    [ "$(ls -A "$E2E_DOWNLOADS" | wc -l)" = 7 ] || { fail "Downloads holds other entries: $(ls -A "$E2E_DOWNLOADS" | cut -c1-60 | tr '\n' ' ')"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
