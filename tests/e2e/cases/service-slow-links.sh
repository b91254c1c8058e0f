# From the application page the user follows a link to an attachment, and then one to a page
# of the service, each of which answers only after 40 s, past main's 30 s limit for an answer.
# Main waits for them as a browser does, and the page the user has stays meanwhile: nothing
# is stopped or counted as failed, and the application page is not loaded again. The
# attachment is saved, and the late page is shown once it comes.
E2E_CASE_TIMEOUT=240

# shellcheck source=../lib/web_processes.sh
. "$E2E_DIR/lib/web_processes.sh"
# shellcheck source=../lib/downloads.sh
. "$E2E_DIR/lib/downloads.sh"

commits() {
    grep -c 'fw-trace .* page load committed main$' "$E2E_LOGS/app.err"
}

commits_above() {
    [ "$(commits)" -gt "$1" ]
}

requested() {
    grep -qxF "GET $1" "$E2E_LOGS/requests.log"
}

# follow URL: the user clicks a link to URL on the application page.
follow() {
    control eval "return agent.arm('link', '$1')" >/dev/null || return 1
    e2e_click_window_centre "$MAIN"
    wait_until 15 requested "$1"
}

# Nothing stopped, failed or reloaded the user's page so far.
page_kept() {
    if grep -q 'fw-trace .* page load unanswered' "$E2E_LOGS/app.err"; then
        fail "$1: main stopped the load at its limit"
        return 1
    fi
    if grep -q 'fw-trace .* page load retry' "$E2E_LOGS/app.err"; then
        fail "$1: main counted the load as failed"
        return 1
    fi
    [ "$(e2e_app_requests)" -eq "$APP_REQUESTS" ] || { fail "$1: main loaded the application page again"; return 1; }
}

case_run() {
    local seen
    FW_STARTUP_TRACE=1 e2e_start_app
    MAIN=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    e2e_wait_fresh_snapshot 1 30 || { fail "the service page sent no report"; return; }
    APP_REQUESTS=$(e2e_app_requests)

    follow "/late/late.bin?seconds=40" || { fail "the click on the attachment link asked for nothing"; return; }
    wait_until 70 e2e_complete_file "$E2E_DOWNLOADS/late.bin" || {
        e2e_screenshot "$E2E_LOGS/attachment.png"
        fail "the late attachment was not saved; Downloads: $(ls -A "$E2E_DOWNLOADS" | tr '\n' ';')"
        page_kept "the attachment"
        return
    }
    page_kept "the attachment" || return
    control eval 'return 1' >/dev/null || { fail "the application page no longer answers after the attachment"; return; }

    seen=$(commits)
    follow "/late?seconds=40" || { fail "the click on the link to the late page asked for nothing"; return; }
    wait_until 70 commits_above "$seen" || { fail "main never showed the late page"; page_kept "the late page"; return; }
    page_kept "the late page" || return
    e2e_app_page_stays 5 || { fail "main loaded the application page over the late page"; return; }
    e2e_app_running || { fail "the program ended"; return; }
}
