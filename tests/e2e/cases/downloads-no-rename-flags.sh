# Downloads on a file system without rename flags or hard links (as FUSE mounts of exFAT or
# of cloud storage answer: RENAME_EXCHANGE and RENAME_NOREPLACE fail with EINVAL, link()
# with EPERM), stood in for by a preloaded library. A download is still saved under its
# name and reported finished; one whose name was taken meanwhile goes under "taken (1).pdf"
# with the other file untouched; one cut short is reported failed and leaves nothing, not
# even its empty file.

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

case_run() {
    local shim
    shim=$(dirname "$(dirname "$E2E_BINARY")")/tests/e2e/fixture/no_rename_flags.so
    [ -f "$shim" ] || { skip "no stand-in file system at $shim (build the target no_rename_flags)"; return; }
    export NO_RENAME_FLAGS_LOG=$E2E_WORK/no-rename-flags.log
    e2e_start_for_downloads "$shim" || return

    e2e_fetch "/files/whole.pdf" || { fail "the agent could not start the download"; return; }
    wait_until 15 e2e_downloads_ended 1 || { fail "the first download did not end: $(e2e_download_statuses)"; return; }
    e2e_name_taken_meanwhile taken.pdf || return
    wait_until 15 e2e_downloads_ended 2 || { fail "the second download did not end: $(e2e_download_statuses)"; return; }
    e2e_fetch "/cut?announce=200000&send=50000" || { fail "the agent could not start the download"; return; }
    wait_until 15 e2e_downloads_ended 3 || { fail "the cut download did not end: $(e2e_download_statuses)"; return; }

    grep -q "^$E2E_APP_PID renameat2" "$NO_RENAME_FLAGS_LOG" 2>/dev/null ||
        { fail "the program never met the stand-in file system: $(cat "$NO_RENAME_FLAGS_LOG" 2>&1 | sort | uniq -c | tr '\n' ';')"; return; }
    e2e_statuses_were '[["started","whole.pdf",false],["finished","whole.pdf",true],["started","taken.pdf",false],["finished","taken(1).pdf",true],["started","cut.bin",false],["failed","cut.bin",false]]' || return
    sleep 1
    e2e_complete_file "$E2E_DOWNLOADS/whole.pdf" || { fail "whole.pdf was not saved"; return; }
    e2e_complete_file "$E2E_DOWNLOADS/taken (1).pdf" || { fail "the download was not saved as taken (1).pdf"; return; }
    [ "$(cat "$E2E_DOWNLOADS/taken.pdf")" = theirs ] || { fail "the other program's file changed"; return; }
    e2e_downloads_hold 3 || return
    e2e_app_running || { fail "the program ended"; return; }
}
