# Downloads meet files planted where the engine keeps its temporaries (<name>.wkdownload and
# its backup <name>.wkdownload~): a link to a file outside Downloads, a dangling link, the
# user's own files and a folder. Nothing outside Downloads is written, nothing planted is
# replaced, and each download is saved as a regular file under its own name; nothing of the
# engine's temporaries stays behind.

page_downloads() {
    control eval "const a = document.createElement('a'); a.href = '/files/$1'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null
}

complete_file() {
    [ -f "$1" ] && [ ! -L "$1" ] && [ "$(stat -c %s "$1")" = 1024 ]
}

case_run() {
    local outside=$HOME/outside name problems=""
    mkdir -p "$E2E_DOWNLOADS" "$outside"
    printf 'outside\n' >"$outside/target.txt"
    ln -s "$outside/target.txt" "$E2E_DOWNLOADS/report.pdf.wkdownload"
    ln -s "$outside/created.txt" "$E2E_DOWNLOADS/dangling.pdf.wkdownload"
    printf 'my own\n' >"$E2E_DOWNLOADS/x.wkdownload"
    printf 'my backup\n' >"$E2E_DOWNLOADS/x.wkdownload~"
    mkdir "$E2E_DOWNLOADS/folder.pdf.wkdownload"
    (cd "$E2E_DOWNLOADS" && find . -mindepth 1 -printf '%p %y %s %l\n' | sort) >"$E2E_WORK/planted.txt"

    e2e_start_app
    e2e_wait_window "$E2E_TITLE" 30 1180x820 >/dev/null || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }

    # One at a time, so that each name is the download's own.
    for name in report.pdf dangling.pdf x folder.pdf y.wkdownload y; do
        page_downloads "$name" || { fail "the agent could not start the download of $name"; return; }
        wait_until 10 complete_file "$E2E_DOWNLOADS/$name" || problems="$problems; $name was not saved as a regular file of 1024 bytes"
    done
    sleep 1
    [ -z "$problems" ] || { fail "${problems#; }; Downloads: $(ls -l "$E2E_DOWNLOADS" 2>&1 | awk 'NR > 1 {print $1, $5, $9, $10, $11}' | tr '\n' ';')"; return; }

    [ "$(cat "$outside/target.txt")" = outside ] || { fail "the file outside Downloads was written through the planted link"; return; }
    [ ! -e "$outside/created.txt" ] || { fail "a file was created outside Downloads through the dangling link"; return; }
    [ "$(ls -A "$outside")" = target.txt ] || { fail "the folder outside holds more: $(ls -A "$outside" | tr '\n' ' ')"; return; }
    (cd "$E2E_DOWNLOADS" && find . -mindepth 1 -printf '%p %y %s %l\n' | sort) >"$E2E_WORK/after.txt"
    grep -Fvx -f "$E2E_WORK/after.txt" "$E2E_WORK/planted.txt" >"$E2E_WORK/changed.txt"
    [ ! -s "$E2E_WORK/changed.txt" ] || { fail "planted entries changed or vanished: $(tr '\n' ';' <"$E2E_WORK/changed.txt")"; return; }
    [ "$(cat "$E2E_DOWNLOADS/x.wkdownload")" = "my own" ] && [ "$(cat "$E2E_DOWNLOADS/x.wkdownload~")" = "my backup" ] ||
        { fail "the user's own files at the engine's temporary names changed"; return; }
    for name in report.pdf dangling.pdf x folder.pdf y.wkdownload y; do
        complete_file "$E2E_DOWNLOADS/$name" || { fail "$name is no longer the download"; return; }
    done
    # The planted five, the six downloads, and nothing else (no temporary, no private folder).
    [ "$(ls -A "$E2E_DOWNLOADS" | wc -l)" = 11 ] || { fail "Downloads holds other entries: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ' ')"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
