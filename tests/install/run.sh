#!/bin/bash
# Installs a build into a temporary prefix, checks the installed tree, then runs the installed
# program under the end-to-end harness (needs root, like tests/e2e/run.sh).
#
#   tests/install/run.sh [BUILD_DIR]      # default: build/
#
# Prints one line per check and "install: N passed, M failed"; exit status 1 on a failure.
set -u
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(readlink -f "${1:-$REPO/build}")
[ -f "$build/CMakeCache.txt" ] || { echo "run.sh: no configured build in $build" >&2; exit 2; }
command -v desktop-file-validate >/dev/null || { echo "run.sh: missing desktop-file-validate (desktop-file-utils)" >&2; exit 2; }

identifier=de.talverin.marindel
package=talverin-marindel-desktop
product=$(sed -n 's/^set(TALVERIN_PRODUCT_NAME "\(.*\)")$/\1/p' "$REPO/CMakeLists.txt")
origin=$(sed -n 's/^TALVERIN_SERVICE_ORIGIN:[A-Z]*=//p' "$build/CMakeCache.txt")

prefix=$(mktemp -d /tmp/talverin-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
passed=0 failed=0
check() {
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "PASS $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
    fi
}

entry=$prefix/share/applications/$identifier.desktop

# "KEY" of the desktop entry's main group.
entry_value() {
    sed -n "/^\[Desktop Entry\]/,/^\[/ s/^$1=//p" "$entry"
}

icon_has_size() {
    local file=$prefix/share/icons/hicolor/$1/apps/$identifier.png
    [ -f "$file" ] && file "$file" | grep -q "PNG image data, $2 x $2,"
}

installed_files() {
    (cd "$prefix" && find . -type f | sort)
}

expected_files() {
    printf '%s\n' "./bin/$package" "./share/applications/$identifier.desktop" \
        "./share/doc/$package/EULA.txt" \
        "./share/icons/hicolor/128x128/apps/$identifier.png" \
        "./share/icons/hicolor/128x128@2/apps/$identifier.png" \
        "./share/icons/hicolor/32x32/apps/$identifier.png" | sort
}

check "cmake --install" cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || cat "$prefix.log"
rm -f "$prefix.log"
check "installed tree" diff <(expected_files) <(installed_files)
check "program is executable" test -x "$prefix/bin/$package"
check "licence agreement unchanged" cmp -s "$REPO/EULA.txt" "$prefix/share/doc/$package/EULA.txt"
check "icons 32, 128 and 128@2 in the hicolor theme" eval 'icon_has_size 32x32 32 && icon_has_size 128x128 128 && icon_has_size 128x128@2 256'
check "desktop entry passes desktop-file-validate" desktop-file-validate "$entry"
check "desktop entry: icon, window class and command" eval \
    '[ "$(entry_value Icon)" = "$identifier" ] && [ "$(entry_value StartupWMClass)" = "$identifier" ] && [ "$(entry_value Exec)" = "$package" ]'
check "desktop entry: name and comment" eval \
    '[ "$(entry_value Name)" = "$product" ] && [ "$(entry_value Comment)" = "$product desktop client" ]'

# The installed program under the harness: it starts, and its windows carry the identifier.
if TALVERIN_E2E_ORIGIN=$origin TALVERIN_E2E_OUT=$REPO/tests/e2e/out/installed \
    bash "$REPO/tests/e2e/run.sh" "$prefix/bin/$package" window-identity; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
