# The status window of downloads on Wayland, under Weston's headless backend, where no
# toplevel can place itself: it is no toplevel of its own but a 380x100 surface riding on
# main's, placed at main's client-area lower right less 20 px in main's own coordinates, and
# it goes once its rows have expired. Read from Weston's protocol dump; the X11 case covers
# the files, the taskbar and "Show in folder".

STATUS_TITLE="$E2E_PRODUCT_NAME downloads"

page_downloads() {
    control eval "const a = document.createElement('a'); a.href = '/files/$1'; a.download = ''; document.body.appendChild(a); a.click(); a.remove(); return 'ok'" >/dev/null
}

# "W H" of the first buffer attached to wl_surface SURFACE of CLIENT after the line
# "get_subsurface(new id wl_subsurface@SUBSURFACE": the size it is shown at.
first_buffer_size() {
    awk -v client="$1" -v subsurface="new id wl_subsurface@$2," -v surface="wl_surface@$3.attach(" '
        index($0, "client " client " rq ") == 0 { next }
        index($0, subsurface) { on = 1 }
        match($0, /create_buffer\(new id wl_buffer@[0-9]+, [0-9]+, [0-9]+, [0-9]+,/) {
            split(substr($0, RSTART, RLENGTH), f, /[@(, ]+/)
            size[f[5]] = f[7] " " f[8]
        }
        on && index($0, surface) && match($0, /wl_buffer@[0-9]+/) {
            print size[substr($0, RSTART + 10, RLENGTH - 10)]; exit
        }' "$E2E_LOGS/wayland-proto.log"
}

case_run() {
    local main client subsurface surface got gx gy gw gh px py
    command -v weston >/dev/null || { fail "weston is not installed (scripts/deps.sh installs it)"; return; }
    e2e_start_wayland || { fail "harness: Weston did not start"; return; }
    e2e_start_app
    control wait-report snapshot --timeout 40 >/dev/null || { fail "the service page sent no report"; return; }
    main=$(e2e_wl_wait_toplevel "$E2E_TITLE" 20) || {
        fail "no toplevel titled '$E2E_TITLE'; toplevels: $(e2e_wl_toplevels | tr '\n' ';')"
        return
    }
    client=${main%@*}
    [ -z "$(e2e_wl_subsurfaces "$main")" ] || { fail "main carries a surface before any download"; return; }

    page_downloads report.pdf || { fail "the agent could not start the download"; return; }
    wait_until 15 eval '[ -n "$(e2e_wl_subsurfaces "$main")" ]' || {
        fail "no surface appeared on main; toplevels: $(e2e_wl_toplevels | tr '\n' ';')"
        return
    }
    read -r subsurface surface < <(e2e_wl_subsurfaces "$main" | head -n 1)
    wait_until 5 eval '[ -n "$(first_buffer_size "$client" "$subsurface" "$surface")" ]'
    e2e_wl_screenshot "$E2E_LOGS/status.png"
    ! e2e_wl_toplevels | grep -qF " $STATUS_TITLE" || { fail "the status window became a toplevel of its own"; return; }
    got=$(first_buffer_size "$client" "$subsurface" "$surface")
    [ "$got" = "380 100" ] || { fail "the surface on main is '$got', not 380 100"; return; }

    # Main's window inside its shadows: its client area ends at the geometry's lower right
    # (the toolkit draws only the title bar above it).
    read -r gx gy gw gh < <(e2e_wl_geometry "$main")
    read -r px py < <(e2e_wl_object_requests "$client" "wl_subsurface@$subsurface" set_position | tail -n 1 | tr -d ,)
    e2e_log "main's window at $gx,$gy ${gw}x$gh in its surface; status surface at $px,$py"
    [ "$gw" = 1180 ] || { fail "main is $gw px wide, not 1180"; return; }
    [ "$px" = $((gx + gw - 380 - 20)) ] && [ "$py" = $((gy + gh - 100 - 20)) ] || {
        fail "the status surface is at $px,$py on main, not at its lower right ($((gx + gw - 400)),$((gy + gh - 120)))"
        return
    }

    # destroy() has no arguments: its lines are empty.
    wait_until 12 eval '[ "$(e2e_wl_object_requests "$client" "wl_subsurface@$subsurface" destroy | wc -l)" -gt 0 ]' || {
        fail "the status window stays after its rows have gone"
        return
    }
    e2e_app_running || { fail "the program ended"; return; }
    got=$(e2e_wl_own_stderr "$E2E_LOGS/app.err")
    [ -z "$got" ] || { fail "standard error: $(head -c 300 <<<"$got")"; return; }
}
