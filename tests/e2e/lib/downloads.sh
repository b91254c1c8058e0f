# Sourced by the cases that start downloads from the service page and read what the hidden
# status page was told about them, through the inspector.

E2E_STATUS_PAGE=marindel://localhost/download-status.html

# The agent clicks a download link to URL (a path of the service), as the page's buttons do.
e2e_fetch() {
    control eval "const a = document.createElement('a'); a.href = '$1'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null
}

# e2e_start_for_downloads [LIBRARY]: starts the program with the inspector (LIBRARY, if given,
# preloaded into the program alone), waits for main and the service page's first report, and
# has the status page keep every status it receives in window.caseStatuses.
e2e_start_for_downloads() {
    e2e_enable_inspector
    if [ -n "${1:-}" ]; then
        LD_PRELOAD=$1 e2e_start_app
    else
        e2e_start_app
    fi
    e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || { fail "no visible main window"; return 1; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return 1; }
    wait_until 15 eval 'e2e_page_eval "$E2E_STATUS_PAGE" "window.caseStatuses = []; addEventListener(\"talverin-download-status\", e => caseStatuses.push(e.detail)); 1" >/dev/null 2>&1' ||
        { fail "the status page could not be reached through the inspector"; return 1; }
}

# e2e_name_taken_meanwhile NAME: a download of NAME runs for 4 s; once its empty file holds
# the name, another program deletes that file and puts its own, "theirs", in its place.
e2e_name_taken_meanwhile() {
    e2e_fetch "/slow/$1?seconds=4" || { fail "the agent could not start the download"; return 1; }
    wait_until 10 test -e "$E2E_DOWNLOADS/$1" || { fail "no file holds the claimed name"; return 1; }
    rm "$E2E_DOWNLOADS/$1"
    printf 'theirs\n' >"$E2E_DOWNLOADS/$1"
}

# The statuses that the status page received, as JSON: [[state, name, has reveal], ...].
e2e_download_statuses() {
    e2e_page_eval "$E2E_STATUS_PAGE" 'window.caseStatuses.map(s => [s.state, s.name, "reveal" in s])'
}

# At least COUNT downloads were reported finished or failed.
e2e_downloads_ended() {
    [ "$(e2e_download_statuses | grep -o '"finished"\|"failed"' | wc -l)" -ge "$1" ]
}

# e2e_statuses_were EXPECTED: the statuses so far, white space dropped, are EXPECTED.
e2e_statuses_were() {
    local seen
    seen=$(e2e_download_statuses | tr -d ' \n')
    e2e_log "statuses: $seen"
    [ "$seen" = "$1" ] || { fail "the statuses were $seen; Downloads: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ';')"; return 1; }
}

# A finished download of the stand-in's 1024-byte files: a regular file, not a link.
e2e_complete_file() {
    [ -f "$1" ] && [ ! -L "$1" ] && [ "$(stat -c %s "$1")" = 1024 ]
}

# Downloads holds COUNT entries, no more.
e2e_downloads_hold() {
    [ "$(ls -A "$E2E_DOWNLOADS" | wc -l)" = "$1" ] ||
        { fail "Downloads holds other entries: $(ls -A "$E2E_DOWNLOADS" | cut -c1-40 | tr '\n' ' ')"; return 1; }
}

# e2e_end_program ENDING MAIN WANT: ends the program by closing the window MAIN ("close") or by
# the signal ENDING, and checks that it ended within 15 s with status WANT; else says why in
# E2E_END_WHY. Not in a subshell: the status comes from `wait` on the program.
e2e_end_program() {
    local rc
    if [ "$1" = close ]; then
        e2e_close_window "$2"
    else
        kill -"$1" "$E2E_APP_PID"
    fi
    e2e_wait_app_exit 15
    rc=$?
    E2E_END_WHY=
    if [ "$rc" -eq 124 ]; then
        E2E_END_WHY="the program still runs 15 s after $1"
    elif [ "$rc" -ne "$3" ]; then
        E2E_END_WHY="$1 ended the program with status $rc, not $3"
    fi
    [ -z "$E2E_END_WHY" ]
}

# e2e_downloads_running [COUNT]: COUNT (default 1) downloads have written something in their
# private folders (beside the record).
e2e_downloads_running() {
    [ "$(find "$E2E_DOWNLOADS" -mindepth 2 -path '*/.download-*/*' -type f -size +0 ! -name owner -printf '%h\n' 2>/dev/null | sort -u | wc -l)" -ge "${1:-1}" ]
}

# Everything in Downloads with its size, for a case's failure message.
e2e_downloads_listing() {
    find "$E2E_DOWNLOADS" -printf '%P %s; ' 2>/dev/null
}

# The names in Downloads, hidden ones too, on one line.
e2e_downloads_entries() {
    ls -A "$E2E_DOWNLOADS" 2>/dev/null | tr '\n' ' '
}

# Starts the program and waits for main and this start's first report of the service page.
e2e_start_with_main() {
    e2e_start_app
    e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || return 1
    control wait-report snapshot --timeout 20 >/dev/null
}

# The private folders in Downloads, sorted.
e2e_private_folders() {
    find "$E2E_DOWNLOADS" -mindepth 1 -maxdepth 1 -name '.download-*' | sort
}

# While the running program downloads, a third instance starts: its sweep must remove a dead
# run's folder planted for it (a record that names no claimed file) but leave the running
# download's folder, claimed file and data alone; it is then ended by SIGTERM.
e2e_third_instance_spares_running() {
    local live third
    e2e_fetch "/ending/slow?size=50000000" || { fail "the agent could not start the second run's download"; return 1; }
    wait_until 15 e2e_downloads_running || { fail "the second run's download did not start: $(e2e_downloads_listing)"; return 1; }
    live=$(e2e_private_folders)
    mkdir -m 0700 "$E2E_DOWNLOADS/.download-deadrn"
    printf 'talverin-download-record 1\nend\n' >"$E2E_DOWNLOADS/.download-deadrn/owner"

    (cd "$E2E_WORK" && exec "$E2E_APP" >"$E2E_LOGS/third.out" 2>"$E2E_LOGS/third.err") &
    third=$!
    e2e_log "third instance started (pid $third)"
    wait_until 40 eval '[ ! -e "$E2E_DOWNLOADS/.download-deadrn" ]' ||
        { kill -KILL "$third"; fail "the third instance swept nothing: $(e2e_downloads_listing)"; return 1; }
    sleep 1
    kill -TERM "$third"
    wait "$third"
    e2e_log "third instance ended with $?; $(e2e_downloads_listing)"
    [ "$(e2e_private_folders)" = "$live" ] || { fail "the third instance swept the running download's folder: $(e2e_downloads_listing)"; return 1; }
    [ -e "$E2E_DOWNLOADS/slow.bin" ] || { fail "the third instance removed the running download's claimed file"; return 1; }
    e2e_downloads_running || { fail "the running download lost its data: $(e2e_downloads_listing)"; return 1; }
}
