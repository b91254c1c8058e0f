# The service page cannot end the program: window.close() in main's first page (which the
# engine lets a script close) leaves the program running and main on its page, still
# answering; the user's Alt+F4 on main then ends the program with status 0.

case_run() {
    local main page_id got rc
    e2e_start_app
    control wait-report snapshot --timeout 40 >/dev/null || { fail "the service page sent no report"; return; }
    main=$(e2e_wait_window "$E2E_TITLE" 10 1180x820) || { fail "no visible main window"; return; }
    page_id=$(control eval 'return agent.pageId') || { fail "the agent does not answer"; return; }
    got=$(control eval 'return history.length') || { fail "the agent does not answer"; return; }
    [ "$got" = 1 ] || { fail "main's history holds $got entries; a script could not close it anyway"; return; }

    control eval 'setTimeout(function () { window.close(); }, 50); return "closing"' >/dev/null || {
        fail "the agent did not take the close"
        return
    }
    sleep 3
    e2e_app_running || { fail "window.close() in the service page ended the program"; return; }
    e2e_window_viewable "$main" || { fail "main is no longer shown after window.close()"; return; }
    got=$(control eval 'return agent.pageId') || { fail "the service page no longer answers"; return; }
    [ "$got" = "$page_id" ] || { fail "main shows another page ($got, not $page_id)"; return; }
    [ ! -s "$E2E_LOGS/app.err" ] || { fail "standard error: $(head -c 300 "$E2E_LOGS/app.err")"; return; }

    e2e_close_window "$main"
    e2e_wait_app_exit 10
    rc=$?
    [ "$rc" -ne 124 ] || { fail "the program still runs 10 s after Alt+F4 on main"; return; }
    [ "$rc" -eq 0 ] || { fail "closing main ended the program with status $rc"; return; }
}
