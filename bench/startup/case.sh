# The start-up benchmark as a case of the end-to-end harness (tests/e2e/lib/case.sh runs it
# in the private namespace with the stand-in and the display up). Writes the benchmark's
# report to $E2E_WORK/summary.txt.

reference_browser() {
    local path
    for path in /usr/lib/*/webkit2gtk-4.1/MiniBrowser /usr/libexec/webkit2gtk-4.1/MiniBrowser; do
        [ -x "$path" ] && { printf '%s\n' "$path"; return 0; }
    done
    return 1
}

case_run() {
    local reference=() out=$E2E_WORK/runs
    mkdir -p "$out"
    if browser=$(reference_browser); then
        reference=(--reference "$browser")
    elif [ "${TALVERIN_E2E_STRICT:-0}" = 1 ]; then
        fail "reference browser (WebKit's MiniBrowser, package libwebkit2gtk-4.1-0) not installed"
        return
    else
        echo "reference browser (WebKit's MiniBrowser) not installed: ours alone" >"$E2E_WORK/summary.txt"
    fi
    "$(e2e_python)" "$BENCH_DIR/measure.py" --app "$E2E_APP" "${reference[@]}" \
        --url "$E2E_ORIGIN/app" --runs "${BENCH_RUNS:-5}" --warm-up "${BENCH_WARM_UP:-1}" \
        --control-port "$E2E_CONTROL_PORT" --out "$out" \
        >>"$E2E_WORK/summary.txt" 2>"$E2E_LOGS/measure.log" ||
        fail "$(tail -n 1 "$E2E_WORK/summary.txt")"
}
