# Bodies under a content coding or in chunks, whole and cut short, each then ended by a clean
# close (TLS close_notify). Whole: gzip (Content-Length counting the 200,083 coded bytes),
# chunked, and chunked beside a conflicting Content-Length, larger or smaller: each is saved
# whole (200,000 bytes) and reported finished. Cut: a gzip body sent to 50,000 of its coded
# bytes is reported failed and leaves nothing. Two cuts WebKit reports as complete, with
# nothing that tells them from whole bodies (the README names them): the same gzip cut when
# the response says "Connection: close", and a chunked body without its last chunk; they are
# checked here as the engine reports them, so that a change in the engine shows.

# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

# The address; the name saved; how it ends: "finished SIZE" or "failed".
DOWNLOADS="/ending/gzip coded.bin finished 200000
/ending/gzip?close=1 coded.bin finished 200000
/ending/chunked chunked.bin finished 200000
/ending/chunked?length=300000 chunked.bin finished 200000
/ending/chunked?length=150000 chunked.bin finished 200000
/ending/gzip?send=50000 coded.bin failed
/ending/gzip?send=200075 coded.bin failed
/ending/gzip?send=50000&close=1 coded.bin finished 49970
/ending/chunked?send=100000 chunked.bin finished 100000"

case_run() {
    local n=0 url name ending size seen last
    e2e_start_for_downloads || return

    while read -r url name ending size; do
        n=$((n + 1))
        e2e_fetch "$url" || { fail "the agent could not start $url"; return; }
        wait_until 15 e2e_downloads_ended "$n" || { fail "$url did not end: $(e2e_download_statuses)"; return; }
        seen=$(e2e_download_statuses | tr -d ' \n')
        last=${seen##*\],}
        e2e_log "$url: $last; Downloads: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"
        if [ "$ending" = failed ]; then
            [ "$last" = "[\"failed\",\"$name\",false]]" ] || { fail "$url was reported $last, not failed"; return; }
            [ -z "$(ls -A "$E2E_DOWNLOADS")" ] || { fail "$url left $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }
            continue
        fi
        [ "$last" = "[\"finished\",\"$name\",true]]" ] || { fail "$url was reported $last, not finished"; return; }
        [ "$(ls -A "$E2E_DOWNLOADS")" = "$name" ] || { fail "after $url Downloads holds $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }
        [ "$(stat -c %s "$E2E_DOWNLOADS/$name")" = "$size" ] || { fail "$url saved $(stat -c %s "$E2E_DOWNLOADS/$name") bytes, not $size"; return; }
        rm -f "$E2E_DOWNLOADS/$name"
    done <<<"$DOWNLOADS"
    e2e_app_running || { fail "the program ended"; return; }
}
