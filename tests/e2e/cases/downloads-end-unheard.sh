# A download that WebKit's network process has finished writing when the end comes, before the
# program has heard of it, is kept: the program is stopped (SIGSTOP) while the download runs,
# so that the network process finishes it (its file takes its final name inside the private
# folder) with no word reaching the program; then SIGTERM and SIGCONT. The end must find the
# whole file and put it at its claimed name, end by SIGTERM (143), and leave no private folder.
# Three times, each under its own name.
E2E_CASE_TIMEOUT=240

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"
# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

# WebKit writes the running download into its private folder (beside an empty file at the
# name it finishes under).
being_written() {
    [ -n "$(find "$E2E_DOWNLOADS" -mindepth 2 -maxdepth 2 -path '*/.download-*/*' -name download.wkdownload 2>/dev/null)" ]
}

# WebKit has finished it: the whole file under its final name, nothing being written beside it.
finished_in_private_folder() {
    ! being_written &&
        [ -n "$(find "$E2E_DOWNLOADS" -mindepth 2 -maxdepth 2 -path '*/.download-*/*' -name download -size 1024c 2>/dev/null)" ]
}

case_run() {
    local n name rc
    e2e_start_app
    e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || { fail "no visible main window"; return; }
    for n in 1 2 3; do
        name=unheard-$n.bin
        if [ "$n" -gt 1 ]; then
            e2e_start_app
            e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || { fail "no visible main window ($name)"; return; }
        fi
        e2e_wait_fresh_snapshot 1 30 || { fail "the service page sent no report ($name)"; return; }
        e2e_fetch "/slow/$name?seconds=2" || { fail "the agent could not start $name"; return; }
        wait_until 20 being_written || { fail "WebKit never wrote $name into a private folder"; return; }
        e2e_log "$name: WebKit writes it; the program stopped"
        kill -STOP "$E2E_APP_PID"
        if ! wait_until 30 finished_in_private_folder; then
            kill -CONT "$E2E_APP_PID"
            fail "WebKit did not finish $name while the program was stopped"
            return
        fi
        e2e_log "$name: finished unheard; SIGTERM and SIGCONT"
        kill -TERM "$E2E_APP_PID"
        kill -CONT "$E2E_APP_PID"
        e2e_wait_app_exit 15
        rc=$?
        e2e_log "$name: status $rc"
        [ "$rc" -eq 143 ] || { fail "the end with $name finished unheard gave status $rc, not 143"; return; }
        e2e_complete_file "$E2E_DOWNLOADS/$name" ||
            { fail "$name, finished before the end, was not kept: $(e2e_downloads_listing)"; return; }
        e2e_downloads_hold "$n" || return
    done
}
