# Sourced by the end-to-end runner and the demo. Builds the private world of one run:
# called inside `unshare --mount --net --pid`, so every mount, address and process below
# vanishes with the namespace and nothing of the machine outside changes.
#
#   "${E2E_UNSHARE[@]}" CMD...    run CMD in fresh mount, network and PID namespaces
#   ns_prepare WORK HOST BINARY [KEEP_X11]
#                                 network, /etc/hosts, test CA and trust, a private /tmp,
#                                 private HOME and XDG dirs, fake default browser, a copy
#                                 of the binary
#
# After ns_prepare the environment holds E2E_WORK, E2E_HOST, E2E_ORIGIN, E2E_FRAMES_HOST and
# E2E_FRAMES_ORIGIN (a second, foreign origin of the stand-in, for frames), E2E_APP (the copy
# of the binary, in a directory of its own so that files can sit beside it), E2E_BINARY (the
# binary as given, whose build directory holds the test programs), E2E_LOGS,
# E2E_OPENED (the URLs handed to the "system browser", one a line), E2E_DOWNLOADS and
# E2E_DBUS_CONFIG and E2E_DBUS_DAEMON (for dbus-run-session --config-file, --dbus-daemon).

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
E2E_APP_NAME=talverin-marindel-desktop
# The product name, set at the top of CMakeLists.txt: the windows' titles are made of it. Read
# where the runner first sources this file and exported, as the namespace may not see the tree.
if [ -z "${E2E_PRODUCT_NAME:-}" ]; then
    E2E_PRODUCT_NAME=$(sed -n 's/^set(TALVERIN_PRODUCT_NAME "\(.*\)")$/\1/p' "$E2E_DIR/../../CMakeLists.txt")
    export E2E_PRODUCT_NAME
fi
# A foreign origin that the stand-in serves on an address of its own, for embedded frames
# and links away from the service.
E2E_FRAMES_HOST=frames.example
E2E_FRAMES_ADDRESS=127.0.0.2

# The stand-in and its client need only the standard library; the system interpreter is
# preferred because wrappers such as pyenv's shims look for their files under $HOME.
e2e_python() {
    if [ -x /usr/bin/python3 ]; then
        echo /usr/bin/python3
    else
        command -v python3
    fi
}

e2e_origin_host() {
    local rest=${1#https://}
    rest=${rest%%/*}
    printf '%s\n' "${rest%%:*}"
}

# The directory that holds the program's build (the binary sits in <build>/src/), where the
# test programs beside it live.
e2e_build_dir_of() {
    dirname "$(dirname "$(readlink -f "$1")")"
}

# The origin the binary was built with: $TALVERIN_E2E_ORIGIN, else the build directory's
# CMake cache (the binary sits in <build>/src/), else the product's default.
e2e_origin_of_binary() {
    local bin=$1 cache value
    if [ -n "${TALVERIN_E2E_ORIGIN:-}" ]; then
        printf '%s\n' "$TALVERIN_E2E_ORIGIN"
        return
    fi
    cache=$(e2e_build_dir_of "$bin")/CMakeCache.txt
    if [ -f "$cache" ]; then
        value=$(sed -n 's/^TALVERIN_SERVICE_ORIGIN:[A-Z]*=//p' "$cache")
        if [ -n "$value" ]; then
            printf '%s\n' "$value"
            return
        fi
    fi
    echo "https://talverin.de"
}

# The version the binary was built with (the CMake project version): the build directory's
# CMake cache, else the project() line of the source tree's CMakeLists.txt.
e2e_version_of_binary() {
    local bin=$1 cache value
    cache=$(e2e_build_dir_of "$bin")/CMakeCache.txt
    if [ -f "$cache" ]; then
        value=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$cache")
        if [ -n "$value" ]; then
            printf '%s\n' "$value"
            return
        fi
    fi
    sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$E2E_DIR/../../CMakeLists.txt"
}

# The PID namespace ends every process of the run with its first one; --kill-child ends
# that one when unshare itself is killed (by the runner's time-out).
E2E_UNSHARE=(unshare --mount --net --pid --fork --kill-child --mount-proc)

ns_network() {
    ip link set lo up || return 1
    # With loopback addresses only, getaddrinfo's AI_ADDRCONFIG (GLib's resolver sets it)
    # drops every IPv4 answer; a second, non-loopback address keeps them.
    ip addr add 192.0.2.1/32 dev lo || return 1
}

ns_hosts() {
    local work=$1 host=$2
    mkdir -p "$work/etc"
    {
        echo "127.0.0.1 localhost"
        echo "::1 localhost ip6-localhost ip6-loopback"
        echo "127.0.0.1 $host"
        echo "$E2E_FRAMES_ADDRESS $E2E_FRAMES_HOST"
    } >"$work/etc/hosts"
    mount --bind "$work/etc/hosts" /etc/hosts
}

# ns_leaf_cert NAME HOST: NAME.pem and NAME.key for HOST, signed by the test CA (run in the
# TLS directory).
ns_leaf_cert() {
    local name=$1 host=$2
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$name.key" -out "$name.csr" -subj "/CN=$host" &&
        printf '%s\n' \
            "basicConstraints=critical,CA:FALSE" \
            "keyUsage=critical,digitalSignature" \
            "extendedKeyUsage=serverAuth" \
            "subjectAltName=DNS:$host" >"$name.ext" &&
        openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
            -out "$name.pem" -days 2 -extfile "$name.ext"
}

# The service's certificate and the foreign origin's, each for its own host name.
ns_certs() {
    local tls=$1 host=$2
    mkdir -p "$tls"
    (
        cd "$tls" || exit 1
        openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -keyout ca.key -out ca.pem -days 2 -subj "/CN=Talverin e2e test CA" \
            -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign" &&
            ns_leaf_cert server "$host" &&
            ns_leaf_cert frames "$E2E_FRAMES_HOST"
    ) >"$tls/openssl.log" 2>&1
}

# libcurl (OpenSSL) and GnuTLS, which glib-networking and so WebKit use, both take the
# system trust from this one file on Debian; the bundle adds the test CA to it.
ns_trust() {
    local tls=$1 system=/etc/ssl/certs/ca-certificates.crt
    if [ ! -f "$system" ]; then
        echo "ns_trust: $system is missing (package ca-certificates)" >&2
        return 1
    fi
    cat "$system" "$tls/ca.pem" >"$tls/bundle.pem"
    mount --bind "$tls/bundle.pem" "$system"
}

# ns_kept_paths WORK: the paths under /tmp that a run reads or writes after /tmp turned
# private, one a line, none inside another: the work directory, the repository (the harness,
# the cases, the benchmark's scripts), the binary's build directory (test programs such as the
# policy probe) and whatever $E2E_KEEP_PATHS (colon-separated) adds. A path that is /tmp itself
# or lies outside it needs nothing.
ns_kept_paths() {
    local work=$1 path kept=() candidates=() extra=() k inside
    candidates=("$work" "$E2E_DIR/../.." "$E2E_DIR")
    [ -n "${E2E_BINARY:-}" ] && candidates+=("$(e2e_build_dir_of "$E2E_BINARY")")
    IFS=: read -r -a extra <<<"${E2E_KEEP_PATHS:-}"
    candidates+=("${extra[@]}")
    for path in "${candidates[@]}"; do
        path=$(readlink -f "$path") || continue
        case $path in /tmp/?*) ;; *) continue ;; esac
        kept+=("$path")
    done
    [ "${#kept[@]}" -gt 0 ] || return 0
    while IFS= read -r path; do
        inside=no
        for k in "${kept[@]}"; do
            case $path in "$k"/*) inside=yes ;; esac
        done
        [ "$inside" = yes ] || printf '%s\n' "$path"
    done < <(printf '%s\n' "${kept[@]}" | sort -u)
}

# WebKit's sandboxed web process has a network namespace of its own, so it reaches the X
# server only through the socket file in /tmp/.X11-unix, never through the abstract one.
# A private /tmp holds our Xvfb's socket without touching the machine's /tmp. What the run
# needs from a checkout or build under /tmp (ns_kept_paths) stays reachable at its path, bound
# back from the old /tmp through a file descriptor. With keep_x11=yes the machine's X sockets
# stay visible too (the demo on the user's display).
ns_private_tmp() {
    local work=$1 keep_x11=$2 path kept=()
    while IFS= read -r path; do
        [ -n "$path" ] && kept+=("${path#/tmp/}")
    done < <(ns_kept_paths "$work")
    [ "$keep_x11" = yes ] && [ -d /tmp/.X11-unix ] && kept+=(.X11-unix)
    exec 9</tmp
    mount -t tmpfs -o mode=1777 tmpfs /tmp || return 1
    mkdir -m 1777 /tmp/.X11-unix
    for path in "${kept[@]}"; do
        mkdir -p "/tmp/$path" &&
            mount --no-canonicalize --bind "/proc/self/fd/9/$path" "/tmp/$path" || return 1
    done
    exec 9<&-
}

ns_user_dirs() {
    local work=$1
    export HOME=$work/home
    export XDG_CONFIG_HOME=$HOME/.config
    export XDG_DATA_HOME=$HOME/.local/share
    export XDG_CACHE_HOME=$HOME/.cache
    export XDG_STATE_HOME=$HOME/.local/state
    # Short, so that socket paths below it stay within the 108 bytes of a socket address.
    export XDG_RUNTIME_DIR=/tmp/xdg-runtime
    export XDG_DATA_DIRS=/usr/local/share:/usr/share
    export XDG_CONFIG_DIRS=/etc/xdg
    # Not created: the program makes its Downloads folder when it is missing.
    export E2E_DOWNLOADS=$HOME/Fetched
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" \
        "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
    # A name other than "Downloads", so a test sees whether the XDG setting is followed.
    echo 'XDG_DOWNLOAD_DIR="$HOME/Fetched"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
}

# The default handler for web and mail links records the URL instead of opening it.
ns_fake_browser() {
    local work=$1 schemes="x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
    export E2E_OPENED=$work/opened-urls.txt
    mkdir -p "$work/bin"
    : >"$E2E_OPENED"
    cat >"$work/bin/fake-browser" <<EOF
#!/bin/sh
for url in "\$@"; do printf '%s\n' "\$url" >>'$E2E_OPENED'; done
EOF
    chmod 0755 "$work/bin/fake-browser"
    cat >"$XDG_DATA_HOME/applications/e2e-fake-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=E2E fake browser
Exec=$work/bin/fake-browser %u
MimeType=$schemes
NoDisplay=true
EOF
    {
        echo "[Default Applications]"
        local s
        for s in ${schemes//;/ }; do echo "$s=e2e-fake-browser.desktop"; done
    } >"$XDG_CONFIG_HOME/mimeapps.list"
}

# A session bus of our own that activates only the services placed in $E2E_DBUS_SERVICES:
# the accessibility bus, as on any desktop (WebKit's sandboxed web process warns on
# standard error without it), and whatever fake service a test adds. No desktop portal or
# other service of the machine starts behind the program's back.
ns_session_bus_config() {
    local work=$1 a11y=/usr/share/dbus-1/services/org.a11y.Bus.service
    export E2E_DBUS_SERVICES=$work/dbus/services
    export E2E_DBUS_CONFIG=$work/dbus/session.conf
    export E2E_DBUS_DAEMON=$work/dbus/dbus-daemon
    mkdir -p "$E2E_DBUS_SERVICES"
    [ -f "$a11y" ] && cp "$a11y" "$E2E_DBUS_SERVICES/"
    # The chatter of the daemon and of what it starts (it cannot raise its fd limit here, the
    # accessibility registry announces itself) goes to a log.
    printf '#!/bin/sh\nexec dbus-daemon "$@" >>"%s/dbus.log" 2>&1\n' "$work/logs" >"$E2E_DBUS_DAEMON"
    chmod 0755 "$E2E_DBUS_DAEMON"
    cat >"$E2E_DBUS_CONFIG" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$E2E_DBUS_SERVICES</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

ns_clean_env() {
    unset http_proxy https_proxy ftp_proxy all_proxy no_proxy
    unset HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY NO_PROXY
    unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER WAYLAND_DISPLAY LANGUAGE LC_ALL
    unset XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DESKTOP_SESSION GTK_MODULES NO_AT_BRIDGE
    export LANG=C.UTF-8
    export GDK_BACKEND=x11
}

ns_copy_app() {
    local work=$1 bin=$2
    mkdir -p "$work/app"
    cp "$bin" "$work/app/$E2E_APP_NAME" || return 1
    export E2E_APP=$work/app/$E2E_APP_NAME
}

ns_prepare() {
    local work=$1 host=$2 bin=$3 keep_x11=${4:-no}
    export E2E_WORK=$work E2E_HOST=$host E2E_ORIGIN=https://$host E2E_BINARY=$bin
    export E2E_FRAMES_HOST E2E_FRAMES_ADDRESS E2E_FRAMES_ORIGIN=https://$E2E_FRAMES_HOST
    export E2E_LOGS=$work/logs
    mkdir -p "$E2E_LOGS"
    ns_network || { echo "ns_prepare: network set-up failed" >&2; return 1; }
    ns_hosts "$work" "$host" || { echo "ns_prepare: /etc/hosts bind failed" >&2; return 1; }
    ns_certs "$work/tls" "$host" || { echo "ns_prepare: openssl failed, see $work/tls/openssl.log" >&2; return 1; }
    ns_trust "$work/tls" || return 1
    # Copied while a binary under /tmp is still in sight.
    if [ -n "$bin" ]; then
        ns_copy_app "$work" "$bin" || { echo "ns_prepare: cannot copy $bin" >&2; return 1; }
    fi
    ns_private_tmp "$work" "$keep_x11" || { echo "ns_prepare: private /tmp failed" >&2; return 1; }
    ns_clean_env
    ns_user_dirs "$work"
    ns_fake_browser "$work"
    ns_session_bus_config "$work"
}
