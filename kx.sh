#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./kx.sh run   [ARGS...]  install what is missing, build, start kxconfig
#   ./kx.sh test  [CTEST ARGS...]  install what is missing, build, run every test
#   ./kx.sh build            install what is missing and build only
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(g++ cmake make pkg-config qtbase5-dev libqt5svg5-dev libquazip1-qt5-dev libhidapi-dev
          xvfb xauth fonts-noto-cjk)
BUILD_DIR=${KX_BUILD_DIR:-build}

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local cmd="apt-get install -y --no-install-recommends ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
            sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive $cmd
            return
        fi
        echo "kx.sh: these Debian packages are missing: ${missing[*]}" >&2
        echo "kx.sh: install them as root, then run this command again:" >&2
        echo "    sudo apt-get update && sudo $cmd" >&2
        exit 1
    fi
    echo "kx.sh: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $cmd
}

build() {
    install_packages
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD_DIR" -j"$(nproc)"
}

mode=${1:-run}
[ $# -gt 0 ] && shift
case "$mode" in
build) build ;;
test)
    build
    cd "$BUILD_DIR"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@"
    ;;
run)
    build
    bin="$BUILD_DIR/bin/kxconfig"
    args=("$@")
    # Without a supported mouse, the program runs against a virtual one.
    if [ ${#args[@]} -eq 0 ] && [ -x "$BUILD_DIR/bin/kxctl" ]; then
        if ! why=$("$BUILD_DIR/bin/kxctl" devices 2>&1 >/dev/null); then
            echo "${why:-kxctl: no supported mouse found}" >&2
            echo "kx.sh: starting with a virtual KX520 (demo settings in ~/.local/share/kxconfig-demo)" >&2
            args=(--emulate kx520 --data-dir "$HOME/.local/share/kxconfig-demo")
        fi
    fi
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "kx.sh: no display; starting under xvfb-run" >&2
        exec xvfb-run -a "$bin" "${args[@]}"
    fi
    exec "$bin" "${args[@]}"
    ;;
*) echo "usage: ./kx.sh run|test|build" >&2; exit 2 ;;
esac
