#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./kx.sh run   [ARGS...]  install what is missing, build, start kxconfig (without a
#                            display: save a picture of its window, say where, and end)
#   ./kx.sh run-check        build only what "run" builds, in a new folder (build-runcheck/),
#                            and check that the window starts with its texts (CI)
#   ./kx.sh test  [CTEST ARGS...]  install what is missing, build, run every test
#   ./kx.sh build            install what is missing and build only
#   ./kx.sh sanitize [CTEST ARGS...]  every test again, built with ASan and UBSan (build-asan/)
#   ./kx.sh fuzz  [NAME...]  build the fuzz targets with clang (build-fuzz/) and run each
#                            KX_FUZZ_SECONDS (default 10) on its seed corpus
#   ./kx.sh package          build the Debian package (build-package/kxconfig_*.deb)
#   ./kx.sh service-bench    a bounded load run of kxservice on loopback, on SQLite and on
#                            1 and 2 instances on PostgreSQL (bench/kxservice_backends.sh)
#   ./kx.sh format           format every source file with the project's .clang-format
#   ./kx.sh format-check     fail, naming the lines, when a source file is not formatted
set -euo pipefail
cd "$(dirname "$0")"

# fontconfig keeps the system's font cache: without it (it is only recommended, and
# installs here skip recommends) every start of a program scans every font again.
PACKAGES=(g++ cmake make pkg-config qtbase5-dev libqt5svg5-dev libquazip1-qt5-dev libhidapi-dev libudev-dev
          libcpp-httplib-dev libssl-dev libsqlite3-dev libpq-dev xvfb xauth fontconfig fonts-noto-cjk)
# Only the developer modes need these: llvm brings llvm-symbolizer for readable
# sanitizer stacks (the suppressions match function names); clang and its
# runtimes build the fuzz targets.
SANITIZE_PACKAGES=(llvm)
# The service tests run once more on a throwaway PostgreSQL cluster (initdb, pg_ctl),
# two instances of it behind nginx.
TEST_PACKAGES=(postgresql nginx)
# kxratbagd is tested with Debian's own ratbag client (ratbagctl, in the ratbagd
# package) on a private bus of the test's own.
TEST_PACKAGES+=(ratbagd dbus-daemon)
FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)
FORMAT_PACKAGES=(clang-format)
# Only the service bench uses this: ab, the load generator.
BENCH_PACKAGES=(apache2-utils)
# dpkg-shlibdeps works out the package's library dependencies.
PACKAGE_PACKAGES=(dpkg-dev file)
BUILD_DIR=${KX_BUILD_DIR:-build}
SANITIZE_DIR=build-asan
FUZZ_DIR=build-fuzz
PACKAGE_DIR=build-package

# Installs what is missing of the base packages and of any named in the arguments.
install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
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
        echo "kx.sh: install them as root (su -, or sudo where it is set up), then run this command again:" >&2
        echo "    apt-get update && $cmd" >&2
        exit 1
    fi
    echo "kx.sh: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $cmd
}

# Builds the named targets, or everything when none are named.
build() {
    install_packages
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"
}

# What "run" builds and starts; run-check builds exactly these.
RUN_TARGETS=(kxconfig kxctl)
RUN_CHECK_DIR=build-runcheck

# Builds what "run" builds in a new folder, as a fresh clone would, and starts
# the window offscreen with a virtual mouse: it must find its language file
# beside it and open with its texts (kxconfig refuses to start without them).
run_check() {
    rm -rf "$RUN_CHECK_DIR"
    BUILD_DIR=$RUN_CHECK_DIR build "${RUN_TARGETS[@]}"
    local lang="$RUN_CHECK_DIR/bin/Language/translate.json" shot="$RUN_CHECK_DIR/window.png" data
    [ -s "$lang" ] || { echo "kx.sh: run-check: $lang was not built with the programs" >&2; exit 1; }
    data=$(mktemp -d)
    if ! QT_QPA_PLATFORM=offscreen "$RUN_CHECK_DIR/bin/kxconfig" --emulate kx520 --data-dir "$data" \
        --screenshot "$shot" --screenshot-delay 1000; then
        rm -rf "$data"
        echo "kx.sh: run-check: the window did not start with its texts" >&2
        exit 1
    fi
    rm -rf "$data"
    [ -s "$shot" ] || { echo "kx.sh: run-check: no picture of the window in $shot" >&2; exit 1; }
    echo "kx.sh: run-check: the window starts with its texts ($shot)"
}

# Without a display there is no window to use: save a picture of it instead,
# say where it is and how to see the real thing, and end.
run_without_display() {
    local bin=$1 shot="$BUILD_DIR/kxconfig-window.png"
    shift
    echo "kx.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): saving a picture of the window" >&2
    QT_QPA_PLATFORM=offscreen "$bin" "$@" --screenshot "$shot"
    echo "kx.sh: the window as it would open: $(realpath "$shot")"
    echo "kx.sh: to use it, run ./kx.sh run in a desktop session, or over ssh -X (which sets DISPLAY)"
}

# Any sanitizer finding ends the program with an error, so the test or fuzz run
# fails; leaks inside Qt itself are suppressed (see the file for which and why).
sanitizer_environment() {
    local supp="$PWD/tools/sanitizers/lsan.supp"
    # Qt has no frame pointers: only the slow unwinder sees through it to our code.
    export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:fast_unwind_on_malloc=0
    export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
}

# ctest stops the tests' PostgreSQL cluster itself; this is for a run cut short.
stop_test_cluster() {
    local hash
    hash=$(printf %s "$(cd "$1" && pwd -P)" | md5sum | cut -c1-10)
    tests/support/pgcluster.sh stop "/tmp/kxpg-$hash" || true
}

sanitize() {
    install_packages "${SANITIZE_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    sanitizer_environment
    # The build runs its own tools (picture renderer, language assembler), so
    # the sanitizers watch those too.
    cmake -S . -B "$SANITIZE_DIR" -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON >/dev/null
    cmake --build "$SANITIZE_DIR" -j"$(nproc)"
    trap 'stop_test_cluster "$SANITIZE_DIR"' EXIT
    (cd "$SANITIZE_DIR" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@")
}

fuzz() {
    install_packages "${FUZZ_PACKAGES[@]}"
    sanitizer_environment
    cmake -S . -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DKX_FUZZ=ON >/dev/null
    cmake --build "$FUZZ_DIR" -j"$(nproc)" --target kxfuzzers
    # Per target: the whole stage stays about two minutes as the targets grow.
    local seconds=${KX_FUZZ_SECONDS:-10}
    local names=("$@")
    if [ ${#names[@]} -eq 0 ]; then
        for d in fuzz/corpus/*/; do names+=("$(basename "$d")"); done
    fi
    for name in "${names[@]}"; do
        local bin="$FUZZ_DIR/fuzz/fuzz_$name" work="$FUZZ_DIR/corpus/$name" found="$FUZZ_DIR/findings/$name"
        [ -x "$bin" ] || { echo "kx.sh: no fuzz target $name" >&2; exit 2; }
        mkdir -p "$work" "$found"
        echo "kx.sh: fuzzing $name for ${seconds}s"
        # New inputs go to the build folder (first directory), never into the
        # seed corpus; a crashing input is kept in $found for the report.
        if ! "$bin" "$work" "fuzz/corpus/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
            -print_final_stats=1 -artifact_prefix="$found/" >"$found.log" 2>&1; then
            tail -n 80 "$found.log" >&2
            echo "kx.sh: fuzz target $name failed; the input is in $found/" >&2
            exit 1
        fi
        grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|Done [0-9]+ runs)' "$found.log" || true
    done
}

# A release build installed below /usr, packed by CPack; no test programs in it.
package() {
    install_packages "${PACKAGE_PACKAGES[@]}"
    rm -f "$PACKAGE_DIR"/kxconfig_*.deb
    # Debian's build flags, as a Debian package build sets them (hardening
    # included); the optimisation level is theirs too, so Release adds only NDEBUG.
    local cppflags cxxflags ldflags
    deb_flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
    cppflags=$(deb_flags CPPFLAGS) cxxflags=$(deb_flags CXXFLAGS) ldflags=$(deb_flags LDFLAGS)
    cmake -S . -B "$PACKAGE_DIR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DKX_BUILD_TESTS=OFF \
        -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
        -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
    cmake --build "$PACKAGE_DIR" -j"$(nproc)"
    (cd "$PACKAGE_DIR" && cpack -G DEB)
    ls "$PACKAGE_DIR"/kxconfig_*.deb
}

# Every tracked C++ source; generated and third-party files are not tracked.
sources() { git ls-files -z '*.cpp' '*.h'; }

format() {
    install_packages "${FORMAT_PACKAGES[@]}"
    sources | xargs -0 clang-format -i
}

format_check() {
    install_packages "${FORMAT_PACKAGES[@]}"
    if ! sources | xargs -0 clang-format --dry-run -Werror; then
        echo "kx.sh: some files are not formatted; ./kx.sh format fixes them" >&2
        exit 1
    fi
}

mode=${1:-run}
[ $# -gt 0 ] && shift
case "$mode" in
build) build ;;
sanitize) sanitize "$@" ;;
fuzz) fuzz "$@" ;;
package) package ;;
service-bench)
    install_packages "${BENCH_PACKAGES[@]}"
    build kxservice
    install_packages "${TEST_PACKAGES[@]}"
    bench/kxservice_backends.sh "$BUILD_DIR"
    ;;
format) format ;;
format-check) format_check ;;
test)
    install_packages "${TEST_PACKAGES[@]}"
    build
    trap 'stop_test_cluster "$BUILD_DIR"' EXIT
    (cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@")
    ;;
run)
    # Only the programs run below: the test programs are for "test".
    build "${RUN_TARGETS[@]}"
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
        run_without_display "$bin" "${args[@]}"
        exit
    fi
    exec "$bin" "${args[@]}"
    ;;
run-check) run_check ;;
*) echo "usage: ./kx.sh run|run-check|test|build|sanitize|fuzz|service-bench|package|format|format-check" >&2; exit 2 ;;
esac
