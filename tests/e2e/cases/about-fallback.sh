# The About page's own window.close(), the fallback of its Close button, closes the About window
# and nothing else: main stays, the launcher stays hidden and the program runs on. The page's
# call is made through WebKit's remote inspector. Before that, a command call whose JSON holds a
# lone surrogate escape is refused for what it is, not as a bytes payload.

ABOUT_TITLE="About $E2E_PRODUCT_NAME"

# The rejection of the lone-surrogate call, as JSON ("" until it has come).
surrogate_answer() {
    e2e_page_eval marindel://localhost/about.html 'window.e2eSurrogate || ""' 2>/dev/null
}

case_run() {
    local main about others
    e2e_enable_inspector
    e2e_start_app
    main=$(e2e_wait_window "$E2E_TITLE" 30 1180x820) || { fail "no visible main window"; return; }
    control wait-report snapshot --timeout 20 >/dev/null || { fail "the service page sent no report"; return; }
    e2e_help_menu "$main" about
    about=$(e2e_wait_window "$ABOUT_TITLE" 15 520x460) || {
        fail "no About window; windows: $(e2e_describe_windows | tr '\n' ';')"
        return
    }
    wait_until 10 eval '[ "$(e2e_page_eval marindel://localhost/about.html \
        "document.getElementById(\"close\").textContent" 2>/dev/null)" = "\"Close\"" ]' || {
        fail "the About page did not fill in its texts"
        return
    }
    e2e_page_eval marindel://localhost/about.html \
        'window.__HOST__.invoke("open_about_link", { target: "\ud800" }).then(
             function () { window.e2eSurrogate = "resolved"; },
             function (e) { window.e2eSurrogate = String(e); }); "sent"' >"$E2E_LOGS/inspect.out" 2>&1 || {
        fail "the inspector could not reach the About page: $(cat "$E2E_LOGS/inspect.out")"
        return
    }
    wait_until 10 eval '[ "$(surrogate_answer)" != "\"\"" ]' || { fail "the lone-surrogate call got no answer"; return; }
    case "$(surrogate_answer)" in
    *"invalid args \`target\` for command \`open_about_link\`: "*"are not valid JSON: "*"surrogate U+D800"*) ;;
    *) fail "the lone-surrogate call was answered: $(surrogate_answer)"; return ;;
    esac
    e2e_page_eval marindel://localhost/about.html \
        'setTimeout(function () { window.close(); }, 50); "closing"' >"$E2E_LOGS/inspect.out" 2>&1 || {
        fail "the inspector could not reach the About page: $(cat "$E2E_LOGS/inspect.out")"
        return
    }
    wait_until 10 eval '! e2e_window_viewable "$about"' || { fail "window.close() left the About window open"; return; }
    sleep 2
    e2e_app_running || { fail "the program ended with the About window"; return; }
    e2e_window_viewable "$main" || { fail "main is gone with the About window"; return; }
    others=$(e2e_clients_ever | grep -vx -e "$main" -e "$about")
    [ -z "$others" ] || { fail "other windows: $(e2e_describe_windows | tr '\n' ';')"; return; }
    [ -z "$(e2e_app_errors)" ] || { fail "standard error: $(e2e_app_errors | head -c 300)"; return; }
}
