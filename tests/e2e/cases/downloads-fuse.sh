# Downloads on a FUSE file system mounted with libfuse's default options, which keeps a file
# unlinked while open as a hidden ".fuse_hidden…" file until its last descriptor closes, and
# knows no rename flags (fixture/fuse_passthrough.c over the Downloads folder). A finished
# download is saved whole, a cut one is reported failed, and one under way when the program ends
# by SIGTERM goes with its files; afterwards Downloads holds the finished file alone: no private
# folder, no hidden file. While the slow download runs, its private folder holds nothing but the
# record and the names that a start's sweep knows as the engine's own.
E2E_CASE_TIMEOUT=180

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

# The names in the private folders, once each.
private_names() {
    find "$E2E_DOWNLOADS" -mindepth 2 -maxdepth 2 -path '*/.download-*/*' -printf '%f\n' 2>/dev/null
}

slow_download_running() {
    find "$E2E_DOWNLOADS" -mindepth 2 -path '*/.download-*/*' -type f -size +0 ! -name owner | grep -q .
}

case_run() {
    local fuse backing seen rc
    fuse=$(dirname "$(dirname "$E2E_BINARY")")/tests/e2e/fixture/fuse_passthrough
    [ -x "$fuse" ] || { skip "no FUSE file system at $fuse (build the target fuse_passthrough, libfuse3-dev)"; return; }
    [ -e /dev/fuse ] || { skip "no /dev/fuse"; return; }
    backing=$E2E_WORK/fuse-backing
    mkdir -p "$backing" "$E2E_DOWNLOADS"
    "$fuse" "$backing" "$E2E_DOWNLOADS" >"$E2E_LOGS/fuse.out" 2>&1 &
    wait_until 10 mountpoint -q "$E2E_DOWNLOADS" || { fail "the FUSE file system was not mounted: $(cat "$E2E_LOGS/fuse.out")"; return; }
    e2e_start_for_downloads || return

    e2e_fetch "/files/whole.pdf" || { fail "the agent could not start the download"; return; }
    wait_until 15 e2e_downloads_ended 1 || { fail "the download did not end: $(e2e_download_statuses)"; return; }
    e2e_fetch "/cut?announce=200000&send=50000" || { fail "the agent could not start the cut download"; return; }
    wait_until 15 e2e_downloads_ended 2 || { fail "the cut download did not end: $(e2e_download_statuses)"; return; }
    e2e_statuses_were '[["started","whole.pdf",false],["finished","whole.pdf",true],["started","cut.bin",false],["failed","cut.bin",false]]' || return

    e2e_fetch "/ending/slow?size=50000000" || { fail "the agent could not start the slow download"; return; }
    wait_until 15 slow_download_running || { fail "the slow download did not start: $(ls -AR "$backing" | tr '\n' ' ')"; return; }
    : >"$E2E_WORK/names.txt"
    for _ in $(seq 30); do
        private_names >>"$E2E_WORK/names.txt"
        sleep 0.1
    done
    seen=$(sort -u "$E2E_WORK/names.txt" | tr '\n' ' ')
    e2e_log "names in the private folder while the download ran: $seen"
    for name in $seen; do
        case $name in
            owner | download | download.wkdownload | download.wkdownload~) ;;
            *) fail "the engine wrote a name the sweep does not know as its own: $name (all: $seen)"; return ;;
        esac
    done

    kill -TERM "$E2E_APP_PID"
    e2e_wait_app_exit 15
    rc=$?
    [ "$rc" -eq 143 ] || { fail "SIGTERM ended the program with status $rc"; return; }
    # The file system lets go of a closed file a moment after the close.
    wait_until 10 eval '[ "$(ls -A "$backing")" = whole.pdf ]' ||
        { fail "Downloads holds more than the finished file: $(ls -A "$backing" | tr '\n' ' ') ($(find "$backing" -mindepth 2 -printf '%P ' 2>/dev/null))"; return; }
    e2e_complete_file "$backing/whole.pdf" || { fail "whole.pdf was not saved whole"; return; }
}
