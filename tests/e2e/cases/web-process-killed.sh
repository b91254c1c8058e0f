# Every web process of the running program is killed while main, the hidden status window and
# the About window have their pages: main loads the service's application page again by itself,
# the About window its own page, the status window's page comes back too (a download shows its
# row and the window hides), and a second kill right after the return brings main back once
# more.
#
# A fresh web process starts inside its sandbox; on a busy machine that alone takes seconds,
# hence the generous waits and limit.
E2E_CASE_TIMEOUT=240

ABOUT_TITLE="About $E2E_PRODUCT_NAME"

# The About page's version line and whether it is the page marked before the kill.
about_page() {
    e2e_page_eval marindel://localhost/about.html \
        '[document.getElementById("version").textContent, String(window.e2eMark)].join("|")' 2>/dev/null
}

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"

case_run() {
    local main href about version=${E2E_TITLE##* v}
    e2e_enable_inspector
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 30 >/dev/null || { fail "the service page sent no report"; return; }
    e2e_help_menu "$main" about
    about=$(e2e_wait_window "$ABOUT_TITLE" 15 520x460) || { fail "no About window"; return; }
    wait_until 10 eval '[ "$(about_page)" = "\"Version $version|undefined\"" ]' || {
        fail "the About page shows: $(about_page)"
        return
    }
    e2e_page_eval marindel://localhost/about.html 'window.e2eMark = 1' >/dev/null || { fail "could not mark the About page"; return; }
    e2e_log "process tree: $(ps -e -o pid=,ppid=,comm= | tr '\n' ';')"

    e2e_mark_reports || { fail "could not mark the reports"; return; }
    e2e_kill_processes web || { fail "found no web process of the program"; return; }
    control wait-report snapshot --timeout 45 >/dev/null || {
        e2e_screenshot "$E2E_LOGS/blank.png"
        fail "main did not show the service again after its web process was killed"
        return
    }
    href=$(control eval 'return location.href') || { fail "the fresh service page does not answer"; return; }
    [ "$href" = "\"$E2E_ORIGIN/app\"" ] || { fail "main shows $href after the kill"; return; }
    e2e_window_viewable "$main" || { fail "main is no longer shown"; return; }
    wait_until 45 eval '[ "$(about_page)" = "\"Version $version|undefined\"" ]' || {
        e2e_screenshot "$E2E_LOGS/about-after-kill.png"
        fail "the About window did not load its page again: $(about_page)"
        return
    }
    e2e_window_viewable "$about" || { fail "the About window is no longer shown"; return; }

    local why
    why=$(e2e_status_shows_and_hides first.bin) || { fail "after the kill: $why"; return; }

    # Dying again as soon as it is back: main still comes back, after its short wait.
    e2e_mark_reports || { fail "could not mark the reports"; return; }
    e2e_kill_processes web || { fail "found no web process after the return"; return; }
    control wait-report snapshot --timeout 45 >/dev/null || { fail "main did not come back after a second kill"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
