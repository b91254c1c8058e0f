# Sourced inside the namespace after ns_prepare: the stand-in service, the X display with
# its window manager, the program under test, and the window queries of the test cases.

# E2E_VERSION: the program's version, exported by run.sh and demo.sh from the build.
E2E_TITLE="$E2E_PRODUCT_NAME · v$E2E_VERSION"
export TALVERIN_STANDIN_VERSION=$E2E_VERSION
export TALVERIN_STANDIN_PRODUCT_NAME=$E2E_PRODUCT_NAME
E2E_CONTROL_PORT=8081
E2E_APP_PID=""
export TALVERIN_STANDIN_CONTROL_PORT=$E2E_CONTROL_PORT
# The number of the agent's reports at the program's latest start (E2E_START_MARK) and at
# the latest mark, start or e2e_mark_reports (E2E_REPORT_MARK): `control wait-report` waits
# for a report after the latest mark.
E2E_START_MARK=0
export E2E_REPORT_MARK=0

e2e_log() {
    printf '[%s] %s\n' "$(date +%T.%3N)" "$*" >>"$E2E_LOGS/steps.log"
}

# wait_until SECONDS CMD...: polls CMD every 0.1 s until it succeeds or time runs out.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    while ! "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

control() {
    "$(e2e_python)" "$E2E_DIR/standin/control.py" "$@"
}

# Before the program starts or its page reloads: what the agent reports from here on is of
# the page to come, so `control wait-report snapshot` then waits for that page, not for one
# that an earlier run or load left (and a command queued once it arrived reaches that page).
e2e_mark_reports() {
    local mark
    mark=$(control mark 2>>"$E2E_LOGS/steps.log") || return 1
    export E2E_REPORT_MARK=$mark
    e2e_log "reports marked at $mark"
}

# The service's requests go to requests.log, the foreign origin's to frames-requests.log.
e2e_start_standin() {
    local ready=$E2E_WORK/standin.ready
    export E2E_FRAMES_LOG=$E2E_LOGS/frames-requests.log
    : >"$E2E_LOGS/requests.log"
    : >"$E2E_FRAMES_LOG"
    "$(e2e_python)" "$E2E_DIR/standin/server.py" \
        --cert "$E2E_WORK/tls/server.pem" --key "$E2E_WORK/tls/server.key" \
        --frames-cert "$E2E_WORK/tls/frames.pem" --frames-key "$E2E_WORK/tls/frames.key" \
        --frames-bind "$E2E_FRAMES_ADDRESS" --frames-log "$E2E_FRAMES_LOG" \
        --control-port "$E2E_CONTROL_PORT" \
        --log "$E2E_LOGS/requests.log" --reports "$E2E_LOGS/reports.jsonl" \
        --events "$E2E_LOGS/download-events.log" --program "$E2E_APP_NAME" \
        --ready "$ready" >"$E2E_LOGS/standin.log" 2>&1 &
    E2E_STANDIN_PID=$!
    wait_until 10 test -s "$ready" || {
        echo "stand-in did not start, see $E2E_LOGS/standin.log" >&2
        return 1
    }
    e2e_log "stand-in up (pid $E2E_STANDIN_PID)"
}

# Requests that the program made, without the agent's own traffic.
e2e_requests() {
    grep -v -e ' /agent/' -e ' /report' -e ' /_standin/' "$E2E_LOGS/requests.log"
}

e2e_wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Xvfb on :99 has its socket file in the namespace's private /tmp and its abstract socket
# in the namespace's network: it cannot clash with any other X server of the machine.
# -noreset: without it the server resets when its last client leaves, and a client that
# connects just then (openbox right after the readiness probe) is turned away.
e2e_start_xvfb() {
    export DISPLAY=:99
    unset XAUTHORITY
    Xvfb "$DISPLAY" -nolisten tcp -noreset -screen 0 1600x1000x24 \
        >"$E2E_LOGS/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    wait_until 10 xdpyinfo >/dev/null 2>&1 || {
        echo "Xvfb did not start, see $E2E_LOGS/xvfb.log" >&2
        return 1
    }
    e2e_log "Xvfb up on $DISPLAY (pid $E2E_XVFB_PID)"
}

# Openbox makes close requests arrive as they do for a user (Alt+F4 sends
# WM_DELETE_WINDOW). Its debug log names every client window that it manages, that is
# every window that asked to be shown, however briefly.
e2e_start_wm() {
    openbox --sm-disable --debug >"$E2E_LOGS/openbox.log" 2>&1 &
    E2E_WM_PID=$!
    wait_until 10 e2e_wm_ready || {
        echo "openbox did not start, see $E2E_LOGS/openbox.log" >&2
        return 1
    }
    e2e_log "openbox up (pid $E2E_WM_PID)"
}

e2e_start_display() {
    e2e_start_xvfb && e2e_start_wm || return 1
    # Services that the session bus starts later need the display too.
    if command -v dbus-update-activation-environment >/dev/null; then
        dbus-update-activation-environment DISPLAY >/dev/null 2>&1
    fi
    return 0
}

# e2e_agent_answers SECONDS: the service page runs commands (again), say once it has found
# its way back to the stand-in. Each try is a command of its own that does nothing, so one
# that a page left behind never runs twice what the case sends afterwards.
e2e_agent_answers() {
    wait_until "$1" eval 'control eval "return 1" --timeout 5 >/dev/null 2>&1'
}

# Words put before the program by e2e_start_app, for a case to set: "setsid" starts it as the
# leader of a process group of its own (whose id is then E2E_APP_PID), "env
# --ignore-signal=HUP" as nohup would.
E2E_APP_LAUNCH=""

# Starts the copy of the binary; standard output and error go to files of their own. The
# agent's reports are marked first (e2e_mark_reports), so that waits for a report are of
# this run. SIGINT and SIGHUP are at their default actions, as in a terminal: a background job
# of this shell would start with SIGINT ignored, and the program keeps an ignored one ignored.
# No launch word forks, so E2E_APP_PID is the program's.
e2e_start_app() {
    e2e_mark_reports || e2e_log "the stand-in does not answer: reports not marked"
    E2E_START_MARK=$E2E_REPORT_MARK
    # shellcheck disable=SC2086
    (cd "$E2E_WORK" && exec env --default-signal=INT,HUP $E2E_APP_LAUNCH "$E2E_APP" >"$E2E_LOGS/app.out" 2>"$E2E_LOGS/app.err") &
    E2E_APP_PID=$!
    e2e_log "program started (pid $E2E_APP_PID)"
}

e2e_app_running() {
    kill -0 "$E2E_APP_PID" 2>/dev/null
}

# e2e_wait_app_exit SECONDS: the program's exit code, or 124 if it is still running.
e2e_wait_app_exit() {
    wait_until "$1" eval '! e2e_app_running' || return 124
    wait "$E2E_APP_PID"
}

e2e_stop_app() {
    e2e_app_running || return 0
    kill "$E2E_APP_PID" 2>/dev/null
    wait_until 5 eval '! e2e_app_running' || kill -9 "$E2E_APP_PID" 2>/dev/null
    wait "$E2E_APP_PID" 2>/dev/null
    return 0
}

e2e_screenshot() {
    import -window root "$1" 2>>"$E2E_LOGS/import.log"
}

# --- windows --------------------------------------------------------------------------

e2e_client_list() {
    xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*'
}

# Every client window that asked to be shown since the window manager started, also one
# hidden again before the window manager could manage it.
e2e_clients_ever() {
    sed -n -e 's/^Openbox-Debug: Managing window: \(0x[0-9a-f]*\).*/\1/p' \
        -e 's/^Openbox-Debug: FAILED to manage window \(0x[0-9a-f]*\).*/\1/p' \
        "$E2E_LOGS/openbox.log" | sort -u
}

e2e_window_title() {
    xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p'
}

# "WIDTHxHEIGHT" of the client area.
e2e_window_size() {
    xwininfo -id "$1" 2>/dev/null |
        awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {if (w != "") print w "x" h}'
}

e2e_window_viewable() {
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# Prints "ID SIZE VIEWABLE TITLE" for each client window ever managed.
e2e_describe_windows() {
    local id viewable
    for id in $(e2e_clients_ever); do
        viewable=no
        e2e_window_viewable "$id" && viewable=yes
        printf '%s %s %s %s\n' "$id" "$(e2e_window_size "$id")" "$viewable" "$(e2e_window_title "$id")"
    done
}

# e2e_find_window TITLE [SIZE]: prints the id of the first viewable client window with
# exactly TITLE (and client area SIZE, e.g. 1180x820), if any.
e2e_find_window() {
    local title=$1 size=${2:-} id
    for id in $(e2e_client_list); do
        [ "$(e2e_window_title "$id")" = "$title" ] || continue
        [ -z "$size" ] || [ "$(e2e_window_size "$id")" = "$size" ] || continue
        if e2e_window_viewable "$id"; then
            printf '%s\n' "$id"
            return 0
        fi
    done
    return 1
}

# e2e_wait_window TITLE SECONDS [SIZE]: prints the window id once such a window is viewable.
e2e_wait_window() {
    local title=$1 limit=$2 size=${3:-} deadline id
    deadline=$((SECONDS + limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if id=$(e2e_find_window "$title" "$size"); then
            printf '%s\n' "$id"
            return 0
        fi
        e2e_app_running || return 1
        sleep 0.2
    done
    return 1
}

# Ever-managed windows of SIZE (e.g. 640x580) whose title is TITLE.
e2e_windows_ever_of() {
    local size=$1 title=$2 id
    for id in $(e2e_clients_ever); do
        [ "$(e2e_window_size "$id")" = "$size" ] && [ "$(e2e_window_title "$id")" = "$title" ] &&
            printf '%s\n' "$id"
    done
    return 0
}

# The window comes to the front with the keyboard focus.
e2e_activate_window() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
}

# A close request through the window manager, as a user's Alt+F4.
e2e_close_window() {
    e2e_activate_window "$1"
    xdotool key --clearmodifiers alt+F4
}

# e2e_help_menu MAIN ITEM: activates "support" or "about" of main's Help menu from the keyboard:
# F10 opens the menu bar's only menu, Down selects its first item (the separator is passed over).
e2e_help_menu() {
    local downs=Down
    [ "$2" = about ] && downs="Down Down"
    e2e_activate_window "$1"
    xdotool key --clearmodifiers F10
    sleep 0.5
    # shellcheck disable=SC2086
    xdotool key --clearmodifiers $downs
    sleep 0.2
    xdotool key --clearmodifiers Return
}

# The id of the window that WINDOW is transient for ("WM_TRANSIENT_FOR(WINDOW): window id # 0x...").
e2e_transient_for() {
    xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p'
}

# e2e_centred WINDOW: the client area's centre lies within 40 px of the screen's centre (the
# frame's title bar moves it down by a little).
e2e_centred() {
    local x y w h sw sh
    read -r sw sh < <(xdpyinfo | sed -n 's/^  dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
    read -r x y w h < <(xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
        /^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print x, y, w, h}')
    e2e_log "window $1: client area ${w}x${h} at $x,$y on a ${sw}x${sh} screen"
    x=$((x + w / 2 - sw / 2))
    y=$((y + h / 2 - sh / 2))
    [ "${x#-}" -le 40 ] && [ "${y#-}" -le 40 ]
}

# A real left click at the centre of the window's client area.
e2e_click_window_centre() {
    local id=$1 size w h
    size=$(e2e_window_size "$id")
    w=${size%x*}
    h=${size#*x}
    xdotool windowactivate --sync "$id" >/dev/null 2>&1
    xdotool mousemove --window "$id" $((w / 2)) $((h / 2)) click 1
}

# --- local pages, through WebKit's remote inspector ------------------------------------

E2E_INSPECTOR_PORT=9333

# Before e2e_start_app: the program serves its pages to the inspector (and writes the
# inspector's warnings to standard error).
e2e_enable_inspector() {
    export WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$E2E_INSPECTOR_PORT
}

# e2e_page_eval URL EXPRESSION: the expression's value in the page at URL, as JSON.
e2e_page_eval() {
    "$(e2e_python)" "$E2E_DIR/lib/inspect.py" "$E2E_INSPECTOR_PORT" "$1" "$2"
}

# The program's standard error without the inspector's warnings.
e2e_app_errors() {
    grep -v -e 'RemoteInspector' -e 'inspector resource' -e '^$' "$E2E_LOGS/app.err"
}

# --- Wayland ---------------------------------------------------------------------------
# A case that runs the program on Wayland calls e2e_start_wayland before e2e_start_app:
# Weston's headless backend (pixman renderer, no GPU) on a socket in $XDG_RUNTIME_DIR, and
# GTK told to use it. Weston runs with --debug, so its protocol dump (every request of every
# client) stands in for xprop: it names each toplevel the program shows, with its title,
# owner and size limits. A toplevel exists only while its window is shown, so a window never
# shown (the hidden launcher) has none. There is no input injection on Weston: close and
# keyboard paths stay with the X11 cases. The toolkit's complaints about the seatless
# session go to standard error; e2e_wl_own_stderr leaves them out.

E2E_WAYLAND_SOCKET=wayland-e2e

e2e_wayland_ready() {
    [ -S "$XDG_RUNTIME_DIR/$E2E_WAYLAND_SOCKET" ] && grep -q 'launching.*weston-desktop-shell' "$E2E_LOGS/weston.log"
}

e2e_start_wayland() {
    weston --backend=headless-backend.so --use-pixman --debug --idle-time=0 \
        --socket="$E2E_WAYLAND_SOCKET" --width=1600 --height=1000 >"$E2E_LOGS/weston.log" 2>&1 &
    E2E_WESTON_PID=$!
    wait_until 15 e2e_wayland_ready || {
        echo "weston did not start, see $E2E_LOGS/weston.log" >&2
        return 1
    }
    export WAYLAND_DISPLAY=$E2E_WAYLAND_SOCKET GDK_BACKEND=wayland
    unset DISPLAY
    weston-debug proto >"$E2E_LOGS/wayland-proto.log" 2>&1 &
    E2E_WESTON_DEBUG_PID=$!
    wait_until 5 test -s "$E2E_LOGS/wayland-proto.log" || {
        echo "weston-debug did not attach, see $E2E_LOGS/wayland-proto.log" >&2
        return 1
    }
    e2e_log "weston up on $WAYLAND_DISPLAY (pid $E2E_WESTON_PID)"
}

# Every toplevel ever titled, one "ID TITLE" a line in order of creation; ID is
# CLIENT@OBJECT as the protocol dump names them.
e2e_wl_toplevels() {
    sed -n 's/.*\] client \(0x[0-9a-f]*\) rq xdg_toplevel@\([0-9]*\)\.set_title("\(.*\)")$/\1@\2 \3/p' \
        "$E2E_LOGS/wayland-proto.log" | awk '!seen[$1]++'
}

# e2e_wl_wait_toplevel TITLE SECONDS: prints the ID of the first toplevel with exactly TITLE.
e2e_wl_wait_toplevel() {
    local title=$1 limit=$2 deadline id
    deadline=$((SECONDS + limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        id=$(e2e_wl_toplevels | awk -v t="$title" '{ id = $1; $1 = ""; if (substr($0, 2) == t) { print id; exit } }')
        [ -n "$id" ] && { printf '%s\n' "$id"; return 0; }
        e2e_app_running || return 1
        sleep 0.2
    done
    return 1
}

# e2e_wl_requests ID NAME: the arguments of each request NAME on toplevel ID, one a line.
e2e_wl_requests() {
    local client=${1%@*} object=${1#*@}
    sed -n "s/.*\] client $client rq xdg_toplevel@$object\.$2(\(.*\))\$/\1/p" "$E2E_LOGS/wayland-proto.log"
}

# The ID of the toplevel that owns ID (its last set_parent), or nothing.
e2e_wl_parent() {
    local object
    object=$(e2e_wl_requests "$1" set_parent | tail -n 1 | sed -n 's/^xdg_toplevel@\([0-9]*\)$/\1/p')
    [ -n "$object" ] && printf '%s@%s\n' "${1%@*}" "$object"
}

# "W, H" when the last minimum and maximum sizes of ID agree (a window that cannot be
# resized), else nothing.
e2e_wl_fixed_size() {
    local min max
    min=$(e2e_wl_requests "$1" set_min_size | tail -n 1)
    max=$(e2e_wl_requests "$1" set_max_size | tail -n 1)
    [ -n "$min" ] && [ "$min" = "$max" ] && printf '%s\n' "$min"
}

# The requests "OBJECT.NAME(ARGS)" of client CLIENT (of ID CLIENT@...), one ARGS a line.
e2e_wl_object_requests() {
    sed -n "s/.*\] client $1 rq $2\.$3(\(.*\))\$/\1/p" "$E2E_LOGS/wayland-proto.log"
}

# The wl_surface object number of toplevel ID, through its xdg_surface.
e2e_wl_surface() {
    local client=${1%@*} object=${1#*@} xdg
    xdg=$(sed -n "s/.*\] client $client rq xdg_surface@\([0-9]*\)\.get_toplevel(new id xdg_toplevel@$object)\$/\1/p" \
        "$E2E_LOGS/wayland-proto.log" | head -n 1)
    [ -n "$xdg" ] && sed -n "s/.*\] client $client rq xdg_wm_base@[0-9]*\.get_xdg_surface(new id xdg_surface@$xdg, wl_surface@\([0-9]*\))\$/\1/p" \
        "$E2E_LOGS/wayland-proto.log" | head -n 1
}

# "X Y W H" of toplevel ID's window in its own surface (the last set_window_geometry): the
# part of the surface inside the shadows the toolkit draws.
e2e_wl_geometry() {
    local client=${1%@*} object=${1#*@} xdg
    xdg=$(sed -n "s/.*\] client $client rq xdg_surface@\([0-9]*\)\.get_toplevel(new id xdg_toplevel@$object)\$/\1/p" \
        "$E2E_LOGS/wayland-proto.log" | head -n 1)
    [ -n "$xdg" ] && e2e_wl_object_requests "$client" "xdg_surface@$xdg" set_window_geometry | tail -n 1 | tr -d ,
}

# The wl_subsurface objects placed on toplevel ID's surface, one "SUBSURFACE SURFACE" a line.
e2e_wl_subsurfaces() {
    local client=${1%@*} surface
    surface=$(e2e_wl_surface "$1") || return 1
    [ -n "$surface" ] && sed -n "s/.*\] client $client rq wl_subcompositor@[0-9]*\.get_subsurface(new id wl_subsurface@\([0-9]*\), wl_surface@\([0-9]*\), wl_surface@$surface)\$/\1 \2/p" \
        "$E2E_LOGS/wayland-proto.log"
}

# Standard error of a program run on the headless Weston, without what the toolkit writes
# about the session itself: the headless backend has no seat (no keyboard or pointer), so
# GTK's seat and device lookups fail their assertions, and the session has no desktop
# portal, which the web process's GTK asks for its settings. Every other line stays.
e2e_wl_own_stderr() {
    grep -v -e '^$' \
        -e "Gdk-CRITICAL \*\*: [0-9:.]*: gdk_seat_get_\(keyboard\|pointer\): assertion 'GDK_IS_SEAT (seat)' failed$" \
        -e "Gdk-CRITICAL \*\*: [0-9:.]*: gdk_device_get_position_double: assertion 'GDK_IS_DEVICE (device)' failed$" \
        -e 'Gdk-WARNING \*\*: [0-9:.]*: Failed to read portal settings: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.portal.Desktop was not provided by any .service files$' \
        "$1"
}

e2e_wl_screenshot() {
    local dir
    dir=$(mktemp -d) && (cd "$dir" && weston-screenshooter >/dev/null 2>&1) &&
        mv "$dir"/*.png "$1" 2>/dev/null
    rm -rf "$dir"
}

# --- results --------------------------------------------------------------------------

# The first verdict of a case is its result; later ones are ignored.
e2e_result() {
    [ -s "$E2E_WORK/result" ] && return 0
    printf '%s\n' "$*" >"$E2E_WORK/result"
    e2e_log "result: $*"
}

fail() {
    e2e_result "FAIL $*"
    return 1
}

skip() {
    e2e_result "SKIP $*"
    return 0
}

# The feature probe for SKIP: the binary carries TEXT (a marker that the feature's code
# puts into the program), e.g. a script's global name.
e2e_binary_has() {
    grep -qF -- "$1" "$E2E_APP"
}
