#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the program.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libcurl4-openssl-dev
  libssl-dev libicu-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  glib-networking ca-certificates openssl dbus dbus-x11 at-spi2-core python3-gi
  xvfb xauth openbox xdotool wmctrl x11-utils imagemagick weston
  python3 iproute2 util-linux procps curl libglib2.0-bin fuse3 libfuse3-dev
  chromium fonts-dejavu-core desktop-file-utils
  libwebkit2gtk-4.1-0  # ships MiniBrowser, the reference of the start-up benchmark
  g++-mingw-w64-x86-64 weston
)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
