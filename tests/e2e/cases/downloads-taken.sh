# A download whose claimed name changes hands while it runs: the empty file that holds the
# name is deleted and another program's file put there. The download is saved under the next
# free name, "report (1).pdf", and reported finished under it with Show in folder; the other
# file stays as it is. A name that is merely emptied is taken again: the download keeps it.

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

case_run() {
    e2e_start_for_downloads || return

    e2e_name_taken_meanwhile report.pdf || return
    wait_until 15 e2e_downloads_ended 1 || { fail "the download did not end: $(e2e_download_statuses)"; return; }

    e2e_fetch "/slow/free.pdf?seconds=4" || { fail "the agent could not start the download"; return; }
    wait_until 10 test -e "$E2E_DOWNLOADS/free.pdf" || { fail "no file holds the second claimed name"; return; }
    rm "$E2E_DOWNLOADS/free.pdf"
    wait_until 15 e2e_downloads_ended 2 || { fail "the second download did not end: $(e2e_download_statuses)"; return; }

    e2e_statuses_were '[["started","report.pdf",false],["finished","report(1).pdf",true],["started","free.pdf",false],["finished","free.pdf",true]]' || return
    sleep 1
    [ "$(cat "$E2E_DOWNLOADS/report.pdf")" = theirs ] || { fail "the other program's file changed"; return; }
    e2e_complete_file "$E2E_DOWNLOADS/report (1).pdf" || { fail "the download was not saved as report (1).pdf"; return; }
    e2e_complete_file "$E2E_DOWNLOADS/free.pdf" || { fail "the second download was not saved as free.pdf"; return; }
    e2e_downloads_hold 3 || return
    e2e_app_running || { fail "the program ended"; return; }
}
