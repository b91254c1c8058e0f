# The program on Wayland, under Weston's headless backend: the main road and the update
# prompt. Main shows the service page, which sees the client marker and has the window's
# width; the launcher is never shown; the download page names a newer installer, so the
# prompt opens, titled, owned by main and not resizable. The program runs on and writes
# nothing to standard error beyond the toolkit's lines about the seatless session.
# (Weston's headless backend takes no input: closing stays with the X11 cases.)

UPDATE_TITLE=$E2E_PRODUCT_NAME

case_run() {
    local main prompt got others
    command -v weston >/dev/null || { fail "weston is not installed (scripts/deps.sh installs it)"; return; }
    e2e_start_wayland || { fail "harness: Weston did not start"; return; }
    control scenario newer
    e2e_start_app
    control wait-report snapshot --timeout 40 >"$E2E_LOGS/snapshot.json" || {
        fail "the service page sent no report (requests: $(e2e_requests | tr '\n' ' '))"
        return
    }
    got=$(control get client.value.kind <"$E2E_LOGS/snapshot.json")
    [ "$got" = desktop ] || { fail "the service page sees client kind '$got'"; return; }
    got=$(control get viewport.width <"$E2E_LOGS/snapshot.json")
    [ "$got" = 1180 ] || { fail "the service page is $got px wide, not 1180"; return; }

    main=$(e2e_wl_wait_toplevel "$E2E_TITLE" 20) || {
        fail "no toplevel titled '$E2E_TITLE'; toplevels: $(e2e_wl_toplevels | tr '\n' ';')"
        return
    }
    prompt=$(e2e_wl_wait_toplevel "$UPDATE_TITLE" 30) || {
        fail "no update prompt; toplevels: $(e2e_wl_toplevels | tr '\n' ';')"
        return
    }
    got=$(e2e_wl_parent "$prompt")
    [ "$got" = "$main" ] || { fail "the prompt's owner is '$got', not main ($main)"; return; }
    got=$(e2e_wl_fixed_size "$prompt")
    [ -n "$got" ] && [ "${got%%,*}" = 480 ] || {
        fail "the prompt can be resized or is not 480 wide: min $(e2e_wl_requests "$prompt" set_min_size | tail -n 1), max $(e2e_wl_requests "$prompt" set_max_size | tail -n 1)"
        return
    }

    # Time for a launcher or any other window that would wrongly appear.
    sleep 2
    e2e_wl_screenshot "$E2E_LOGS/wayland.png"
    others=$(e2e_wl_toplevels | grep -v -e "^$main " -e "^$prompt ")
    [ -z "$others" ] || { fail "toplevels besides main and the prompt: $(tr '\n' ';' <<<"$others")"; return; }
    e2e_app_running || { fail "the program ended"; return; }
    got=$(e2e_wl_own_stderr "$E2E_LOGS/app.err")
    [ -z "$got" ] || { fail "standard error: $(head -c 300 <<<"$got")"; return; }
}
