# Downloads on a file system that takes flock locks as the NFS client does: as a byte-range
# lock over the whole file, exclusive only on a descriptor open for writing
# (fixture/fuse_passthrough.c with FUSE_NFS_LOCKS=1 over the Downloads folder, without rename
# flags, as NFS has none). A run killed (SIGKILL) during a download leaves its claimed empty
# file and private folder; the next start removes both. While that second run downloads, a
# third instance's sweep removes a dead run's folder planted for it but not the running
# download, whose lock holds; SIGTERM then ends the second run tidily.
E2E_CASE_TIMEOUT=180

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

case_run() {
    local fuse backing rc
    fuse=$(dirname "$(dirname "$E2E_BINARY")")/tests/e2e/fixture/fuse_passthrough
    [ -x "$fuse" ] || { skip "no FUSE file system at $fuse (build the target fuse_passthrough, libfuse3-dev)"; return; }
    [ -e /dev/fuse ] || { skip "no /dev/fuse"; return; }
    backing=$E2E_WORK/nfs-backing
    mkdir -p "$backing" "$E2E_DOWNLOADS"
    FUSE_NFS_LOCKS=1 "$fuse" "$backing" "$E2E_DOWNLOADS" >"$E2E_LOGS/fuse.out" 2>&1 &
    wait_until 10 mountpoint -q "$E2E_DOWNLOADS" || { fail "the FUSE file system was not mounted: $(cat "$E2E_LOGS/fuse.out")"; return; }

    e2e_start_with_main || { fail "the first run did not show the service"; return; }
    e2e_fetch "/ending/slow?size=50000000" || { fail "the agent could not start the download"; return; }
    wait_until 15 e2e_downloads_running || { fail "the download did not start: $(e2e_downloads_listing)"; return; }
    kill -KILL "$E2E_APP_PID"
    e2e_wait_app_exit 10
    e2e_log "after the kill: $(e2e_downloads_listing)"
    # The file system lets go of the dead run's files a moment after its death.
    wait_until 10 eval '[ -e "$E2E_DOWNLOADS/slow.bin" ] && [ "$(e2e_private_folders | wc -l)" = 1 ] && [ -z "$(find "$E2E_DOWNLOADS" -name ".fuse_hidden*")" ]' ||
        { fail "the killed run left no claimed file and folder to sweep: $(e2e_downloads_listing)"; return; }

    e2e_start_with_main || { fail "the second run did not show the service"; return; }
    wait_until 10 eval '[ -z "$(e2e_private_folders)" ] && [ ! -e "$E2E_DOWNLOADS/slow.bin" ]' ||
        { fail "the second start left the killed run's files: $(e2e_downloads_listing)"; return; }

    e2e_third_instance_spares_running || return

    kill -TERM "$E2E_APP_PID"
    e2e_wait_app_exit 15
    rc=$?
    [ "$rc" -eq 143 ] || { fail "SIGTERM ended the second run with status $rc"; return; }
    wait_until 10 eval '[ -z "$(ls -A "$backing")" ]' || { fail "Downloads holds at the end: $(ls -AR "$backing" | tr '\n' ' ')"; return; }
}
