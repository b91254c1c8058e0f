# Frames of the service page in the desktop client. An iframe of a foreign origin loads as
# the page has it, and a link inside it that stays in the frame loads there: neither reaches
# the system browser nor moves main. A link in the frame aimed at the top goes to the system
# browser before any request is sent; a script's main-frame navigation to a foreign address,
# the page's own or a frame's after a click in it, goes there too and main keeps showing the
# service page; so does one to about:blank. Frames without an address of their own
# (about:blank, srcdoc) are the page's to write into. Nothing on standard error.

PAGE_ID=""

frame_url() {
    printf '%s/frame?tag=%s' "$E2E_FRAMES_ORIGIN" "$1"
}

# show_frame TAG [KEY VALUE]...: a full-window iframe on the foreign page TAG with these
# query fields (see the stand-in's /frame); waits for the page's message from inside it.
show_frame() {
    local tag=$1 url
    url="'$(frame_url "$tag")'"
    shift
    while [ $# -ge 2 ]; do
        url="$url + '&$1=' + encodeURIComponent('$2')"
        shift 2
    done
    control eval "return agent.frame($url)" >/dev/null || { fail "could not add the $tag frame"; return 1; }
    await_frame "$tag"
    # Laid out and painted before a real click aims at it.
    sleep 0.5
}

# await_frame TAG: the foreign page TAG runs in a frame of main, not in main itself.
await_frame() {
    local tag=$1 got
    got=$(control eval "var m = await agent.frameMessage('$tag'); return m.origin + ' ' + m.data.isTop") || {
        fail "the $tag frame did not report (foreign requests: $(tr '\n' ' ' <"$E2E_FRAMES_LOG"))"
        return 1
    }
    [ "$got" = "\"$E2E_FRAMES_ORIGIN false\"" ] || { fail "the $tag frame reported $got"; return 1; }
    grep -q "^GET /frame?tag=$tag\(&\|$\)" "$E2E_FRAMES_LOG" || {
        fail "the foreign origin logged no GET for the $tag frame"
        return 1
    }
}

# main_on_app WHEN: main still shows the first /app document, in the program's window.
main_on_app() {
    local got
    got=$(control eval 'return location.href + " " + agent.pageId') || {
        fail "$1: the service page no longer answers"
        return 1
    }
    [ "$got" = "\"$E2E_ORIGIN/app $PAGE_ID\"" ] || { fail "$1: main shows $got, not the first $E2E_ORIGIN/app"; return 1; }
    [ "$(grep -cx 'GET /app' "$E2E_LOGS/requests.log")" -eq 1 ] || { fail "$1: main loaded /app again"; return 1; }
    got=$(e2e_window_title "$MAIN")
    [ "$got" = "$E2E_TITLE" ] || { fail "$1: the main window is titled '$got'"; return 1; }
}

# opened_exactly URL...: the system browser got these URLs, in this order, and no others.
opened_exactly() {
    [ "$(cat "$E2E_OPENED")" = "$(printf '%s\n' "$@" | sed '/^$/d')" ]
}

nothing_more_opened() {
    opened_exactly "$@" || { fail "$WHEN: the system browser got: $(tr '\n' ' ' <"$E2E_OPENED")"; return 1; }
}

# expect_local FIELD WANT: a field of the agent's report on its own frames.
expect_local() {
    local got
    got=$(control get "$1" <"$E2E_LOGS/local-frames.json")
    [ "$got" = "$2" ] || { fail "frame $1 is '$got', expected '$2'"; return 1; }
}

case_run() {
    local top_url script_url moved_url
    top_url="$E2E_FRAMES_ORIGIN/top?from=e2e"
    script_url="$E2E_FRAMES_ORIGIN/x"
    moved_url="$E2E_FRAMES_ORIGIN/moved?by=frame"
    e2e_start_app
    control wait-report snapshot --timeout 40 >/dev/null || {
        fail "the service page sent no report (requests: $(e2e_requests | tr '\n' ' '))"
        return
    }
    MAIN=$(e2e_wait_window "$E2E_TITLE" 10) || { fail "no visible main window"; return; }
    PAGE_ID=$(control eval 'return agent.pageId') || { fail "the agent does not answer"; return; }
    PAGE_ID=${PAGE_ID//\"/}

    WHEN="foreign frame"
    show_frame outer href "$(frame_url inner)" || return
    sleep 1
    nothing_more_opened || return
    main_on_app "$WHEN" || return

    WHEN="link within the frame"
    e2e_click_window_centre "$MAIN"
    await_frame inner || return
    sleep 1
    nothing_more_opened || return
    main_on_app "$WHEN" || return

    WHEN="about:blank and srcdoc frames"
    control eval 'return await agent.localFrames()' >"$E2E_LOGS/local-frames.json" || {
        fail "the page could not use its own frames: $(cat "$E2E_LOGS/local-frames.json")"
        return
    }
    expect_local bare.url about:blank || return
    expect_local bare.text "written into bare" || return
    expect_local blank.url about:blank || return
    expect_local blank.text "written into about:blank" || return
    expect_local srcdoc.url about:srcdoc || return
    expect_local srcdoc.own "from srcdoc" || return
    expect_local srcdoc.text "written into srcdoc" || return
    expect_local srcdoc.message about:srcdoc || return
    nothing_more_opened || return
    main_on_app "$WHEN" || return

    WHEN="_top link in the frame"
    show_frame top-link href "$top_url" target _top || return
    e2e_click_window_centre "$MAIN"
    wait_until 10 grep -qxF "$top_url" "$E2E_OPENED" || {
        fail "$WHEN: the click did not reach the system browser"
        return
    }
    sleep 1
    nothing_more_opened "$top_url" || return
    ! grep -q '^GET /top' "$E2E_FRAMES_LOG" || { fail "$WHEN: the foreign origin got a request for it"; return; }
    main_on_app "$WHEN" || return

    WHEN="script navigation of main"
    control eval "setTimeout(function () { location.href = '$script_url'; }, 50); return 'going'" >/dev/null || {
        fail "$WHEN: the agent did not take the navigation"
        return
    }
    wait_until 10 grep -qxF "$script_url" "$E2E_OPENED" || {
        fail "$WHEN: the address did not reach the system browser"
        return
    }
    sleep 2
    nothing_more_opened "$top_url" "$script_url" || return
    main_on_app "$WHEN" || return
    e2e_log "script navigation: foreign origin requests for /x: $(grep -c '^GET /x$' "$E2E_FRAMES_LOG")"
    e2e_screenshot "$E2E_LOGS/after-script-navigation.png"

    # A frame's script may move the top window once the user interacted with the frame:
    # a main-frame navigation like main's own scripts make.
    WHEN="frame script moving main"
    show_frame mover top "$moved_url" || return
    e2e_click_window_centre "$MAIN"
    wait_until 10 grep -qxF "$moved_url" "$E2E_OPENED" || {
        fail "$WHEN: the address did not reach the system browser"
        return
    }
    sleep 1
    nothing_more_opened "$top_url" "$script_url" "$moved_url" || return
    main_on_app "$WHEN" || return
    clean_run || return

    # Last, as it may take the service page away: about:blank is no service address either.
    WHEN="a frame's script sent main to about:blank"
    show_frame blanker top about:blank || return
    e2e_click_window_centre "$MAIN"
    sleep 2
    e2e_screenshot "$E2E_LOGS/after-blank.png"
    nothing_more_opened "$top_url" "$script_url" "$moved_url" || return
    main_on_app "$WHEN" || return
    clean_run
}

clean_run() {
    e2e_app_running || { fail "$WHEN: the program ended"; return 1; }
    [ ! -s "$E2E_LOGS/app.err" ] || { fail "standard error: $(head -c 300 "$E2E_LOGS/app.err")"; return 1; }
}
