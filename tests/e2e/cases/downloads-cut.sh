# A download that ends short of the length its response announced, the server closing the
# connection cleanly: 50,000 of 200,000 bytes, and 0 of 1,000. Each ends as "failed", without
# a Show in folder token, and leaves no file, as one whose connection is reset does; a
# complete one beside them is saved as usual.

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

case_run() {
    e2e_start_for_downloads || return

    e2e_fetch "/cut?announce=200000&send=50000" || { fail "the agent could not start the download"; return; }
    wait_until 15 e2e_downloads_ended 1 || { fail "the first cut download did not end: $(e2e_download_statuses)"; return; }
    e2e_fetch "/cut?announce=1000&send=0" || { fail "the agent could not start the download"; return; }
    wait_until 15 e2e_downloads_ended 2 || { fail "the second cut download did not end: $(e2e_download_statuses)"; return; }
    e2e_fetch "/cut?announce=200000&send=50000&reset=1" || { fail "the agent could not start the download"; return; }
    wait_until 15 e2e_downloads_ended 3 || { fail "the reset download did not end: $(e2e_download_statuses)"; return; }
    e2e_fetch "/files/whole.bin" || { fail "the agent could not start the download"; return; }
    wait_until 15 e2e_downloads_ended 4 || { fail "the whole download did not end: $(e2e_download_statuses)"; return; }

    e2e_statuses_were '[["started","cut.bin",false],["failed","cut.bin",false],["started","cut.bin",false],["failed","cut.bin",false],["started","cut.bin",false],["failed","cut.bin",false],["started","whole.bin",false],["finished","whole.bin",true]]' || return
    sleep 1
    [ "$(ls -A "$E2E_DOWNLOADS")" = whole.bin ] || { fail "Downloads holds $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' '), not whole.bin alone"; return; }
    [ "$(stat -c %s "$E2E_DOWNLOADS/whole.bin")" = 1024 ] || { fail "whole.bin is incomplete"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
