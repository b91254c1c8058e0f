# Oversized command calls from the service page and from a foreign frame inside it are
# refused by the access check before their bodies are read. While they pour in, a local
# page's small call (the update prompt's "Open downloads", pressed from the keyboard) is
# answered at once, the program's memory stays flat, and nothing reaches standard error.

UPDATE_TITLE=$E2E_PRODUCT_NAME
FLOOD_MB=32
FLOOD_COUNT=4
FRAME_COUNT=2
FLOOD_SECONDS=12
# Bounds far above what the program needs and far below what reading the bodies costs.
# Reading them held the window thread for most of a second each: the prompt's call waited
# some 27 s, and memory rose by 390 MB. Refused unread, the call takes under a second on a
# busy machine; what memory still rises is the engine carrying each body to the program's
# process before the program sees the call (some 110 MB for the six in flight).
MAX_CALL_MS=5000
MAX_GROWTH_MB=250
REFUSED="400 Command connect not allowed by ACL"

rss_kb() {
    awk '/^VmRSS:/ {print $2}' "/proc/$E2E_APP_PID/status" 2>/dev/null
}

# Samples the program's resident memory every 0.2 s into $1 until stopped.
RSS_SAMPLER=""
start_rss_sampler() {
    (
        while kill -0 "$E2E_APP_PID" 2>/dev/null; do
            rss_kb >>"$1"
            sleep 0.2
        done
    ) &
    RSS_SAMPLER=$!
}

stop_rss_sampler() {
    [ -n "$RSS_SAMPLER" ] && kill "$RSS_SAMPLER" 2>/dev/null
    wait "$RSS_SAMPLER" 2>/dev/null
    RSS_SAMPLER=""
}

# only_refused JSON WHO: every answer of the tally was the access check's refusal.
only_refused() {
    local tally rounds
    rounds=$(control get rounds <<<"$1")
    tally=$(control get tally <<<"$1")
    e2e_log "$2: $rounds rounds, answers $tally"
    [ "${rounds:-0}" -ge 1 ] || { fail "$2: no round of calls finished"; return 1; }
    [ "$(printf '%s' "$tally" | "$(e2e_python)" -c 'import json,sys; print(list(json.load(sys.stdin)))')" = "['$REFUSED']" ] || {
        fail "$2: answers other than the refusal: $tally"
        return 1
    }
}

case_run() {
    local main prompt base peak growth started took flood frame_flood
    control scenario newer
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    prompt=$(e2e_wait_window "$UPDATE_TITLE" 30 480x300) || { fail "no update prompt"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }
    sleep 1
    base=$(rss_kb)
    e2e_log "main and the prompt are up"
    start_rss_sampler "$E2E_LOGS/rss.txt"

    control eval "return agent.frame('$E2E_FRAMES_ORIGIN/flood?tag=flood&mb=$FLOOD_MB&count=$FRAME_COUNT&seconds=$FLOOD_SECONDS')" >/dev/null &&
        control eval "await agent.frameMessage('flood-started', 40000); return 'flooding'" --timeout 50 >/dev/null || {
        fail "the foreign frame did not start its calls"
        return
    }
    control eval "window.__flood = agent.flood('connect', $FLOOD_MB, $FLOOD_COUNT, $FLOOD_SECONDS); return 'flooding'" >/dev/null || {
        fail "the service page did not start its calls"
        return
    }
    e2e_log "flood started"
    # Both in full swing.
    sleep 2

    xdotool windowactivate --sync "$prompt" >/dev/null 2>&1 || xdotool windowfocus --sync "$prompt"
    started=$(date +%s%N)
    xdotool key --clearmodifiers Tab Return
    wait_until 30 grep -qxF "$E2E_ORIGIN/download" "$E2E_OPENED" || { fail "Open downloads was never answered"; return; }
    took=$((($(date +%s%N) - started) / 1000000))
    e2e_log "the prompt's call took $took ms during the flood"

    flood=$(control eval 'return await window.__flood' --timeout 60) || { fail "the service page's calls did not end"; return; }
    frame_flood=$(control eval "return (await agent.frameMessage('flood', 60000)).data.result" --timeout 70) || {
        fail "the foreign frame's calls did not end"
        return
    }
    stop_rss_sampler
    peak=$(sort -n "$E2E_LOGS/rss.txt" | tail -n 1)
    growth=$(((peak - base) / 1024))
    e2e_log "resident memory: $((base / 1024)) MB before, peak $((peak / 1024)) MB (+$growth MB)"

    only_refused "$flood" "service page" || return
    only_refused "$frame_flood" "foreign frame" || return
    [ "$took" -le "$MAX_CALL_MS" ] || { fail "the prompt's call took $took ms during the flood"; return; }
    [ "$growth" -le "$MAX_GROWTH_MB" ] || { fail "memory grew by $growth MB during the flood"; return; }
    e2e_app_running || { fail "the program ended"; return; }
    e2e_window_viewable "$main" || { fail "main is gone"; return; }
    [ ! -s "$E2E_LOGS/app.err" ] || { fail "standard error: $(head -c 300 "$E2E_LOGS/app.err")"; return; }
}
