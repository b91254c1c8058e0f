# What the service page sees inside the desktop client: the client marker, the install
# controls removed, no command access, the desktop version label, and the language preset
# from desktop-language.txt beside the executable when the service has none stored.

# expect FIELD WANT: the snapshot's FIELD (dotted path) must read WANT.
expect() {
    local got
    got=$(control get "$1" <"$E2E_LOGS/snapshot.json")
    [ "$got" = "$2" ] && return 0
    fail "$1 is $got, expected $2"
}

case_run() {
    local probe
    e2e_binary_has "__TALVERIN_CLIENT__" || {
        skip "this build has no service-page scripts"
        return
    }
    echo it >"$(dirname "$E2E_APP")/desktop-language.txt"
    e2e_start_app
    control wait-report snapshot --timeout 40 >"$E2E_LOGS/snapshot.json" || {
        fail "the service page sent no report (requests: $(e2e_requests | tr '\n' ' '))"
        return
    }

    expect client.value.kind desktop || return
    expect client.value.version "$E2E_VERSION" || return
    expect client.frozen true || return
    expect client.writable false || return
    expect client.configurable false || return
    expect client.afterTamper.kind desktop || return

    for probe in install-button auth-install install-dialog alert-install-line \
        i18n-install-button i18n-installed-button install-link; do
        expect "installPresent.$probe" false || return
    done
    expect keptPresent.foreign-install-link true || return
    expect keptPresent.plain-link true || return
    expect late.presentBeforeClass true || return
    expect late.presentAfterClass false || return
    expect installPrompt.pageListenerSaw false || return
    expect installPrompt.defaultPrevented true || return

    expect invoke.available true || return
    expect invoke.outcome rejected || return
    expect invoke.text "Command launcher_language not allowed by ACL" || return

    expect desktopVersion "Desktop version $E2E_VERSION" || return
    expect uiLang it || return
}
