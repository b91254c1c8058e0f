# Names at the file system's limit of 255 bytes: a 255-byte name is saved under it, and its
# second download under the name cut at the end of its stem to make room for " (1)", so
# that every number has a name that fits; a name longer than the limit (here 304 bytes of
# two-byte characters) is cut at a character boundary and keeps its extension. Each is
# reported finished under the name it was saved as.

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

# The statuses that the status page received: one line each, "state name".
statuses() {
    e2e_page_eval "$E2E_STATUS_PAGE" 'window.caseStatuses.map(s => s.state + " " + s.name).join("\n")' |
        python3 -c 'import json, sys; print(json.load(sys.stdin))'
}

repeat() {
    local i out=""
    for i in $(seq "$2"); do out="$out$1"; done
    printf '%s' "$out"
}

case_run() {
    local longest longest_1 longer longer_0 longer_1 expected
    longest=$(repeat n 251).pdf
    longest_1="$(repeat n 247) (1).pdf"
    longer=$(repeat é 150).pdf
    longer_0=$(repeat é 125).pdf
    longer_1="$(repeat é 123) (1).pdf"
    e2e_start_for_downloads || return

    local n=0 name
    for name in "$longest" "$longest" "$longer" "$longer"; do
        n=$((n + 1))
        e2e_fetch "/named?name=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$name")" ||
            { fail "the agent could not start the download"; return; }
        wait_until 15 e2e_downloads_ended "$n" || { fail "download $n did not end: $(statuses | cut -c1-60)"; return; }
    done
    expected=$(printf '%s\n' "started $longest" "finished $longest" "started $longest_1" "finished $longest_1" \
        "started $longer_0" "finished $longer_0" "started $longer_1" "finished $longer_1")
    [ "$(statuses)" = "$expected" ] || { fail "the statuses were: $(statuses | awk '{print $1, length($0) - length($1) - 1 " bytes", substr($2, 1, 12)}' | tr '\n' ';')"; return; }
    for name in "$longest" "$longest_1" "$longer_0" "$longer_1"; do
        e2e_complete_file "$E2E_DOWNLOADS/$name" || { fail "not saved: a name of ${#name} characters"; return; }
    done
    e2e_downloads_hold 4 || return
    e2e_app_running || { fail "the program ended"; return; }
}
