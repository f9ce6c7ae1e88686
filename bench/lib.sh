# shellcheck shell=bash
# Shared set-up for the benchmark scripts: the tools, the zorva binary and the timed_run helper.
# Sourced by run.sh; every failure here ends the calling script with status 1 and a line saying
# what went wrong.

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT_DIR=$(cd "$BENCH_DIR/.." && pwd)
OUT_DIR=${BENCH_OUT:-$BENCH_DIR/out}

# Debian's interpreters, so that every machine compares against the same builds (not a pyenv shim).
PYTHON=${PYTHON:-/usr/bin/python3}
LUA=${LUA:-lua5.4}
LUAJIT=${LUAJIT:-luajit}
CXX=${CXX:-g++}

die() {
    echo "bench: $*" >&2
    exit 1
}

have() {
    command -v "$1" > /dev/null 2>&1 || [ -x "$1" ]
}

# Installs what is missing with apt-get; runs apt-get update first, once, only when something is.
bench_install_tools() {
    local need=()
    have "$PYTHON" || need+=(python3)
    have "$LUA" || need+=(lua5.4)
    have "$LUAJIT" || need+=(luajit)
    have taskset || need+=(util-linux)
    have "$CXX" || need+=(g++)
    [ ${#need[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        have sudo || die "missing ${need[*]} and not root: install them with apt-get"
        sudo=(sudo)
    fi
    echo "bench: installing ${need[*]}" >&2
    "${sudo[@]}" apt-get update || die "apt-get update failed"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${need[@]}" \
        || die "apt-get install ${need[*]} failed"
    have "$PYTHON" || die "$PYTHON still missing after the install (set PYTHON=...)"
    have "$LUA" || die "$LUA still missing after the install"
    have "$LUAJIT" || die "$LUAJIT still missing after the install"
    have taskset || die "taskset still missing after the install"
    have "$CXX" || die "$CXX still missing after the install"
}

# Sets ZORVA. Builds build/zorva in Release when it is missing; when it exists, refuses a build
# directory configured for Debug or the sanitizers, and brings the binary up to date.
bench_build_zorva() {
    if [ -n "${ZORVA:-}" ]; then
        [ -x "$ZORVA" ] || die "ZORVA=$ZORVA is not an executable"
        return 0
    fi
    local build="$ROOT_DIR/build"
    ZORVA="$build/zorva"
    if [ ! -x "$ZORVA" ]; then
        echo "bench: building zorva (Release) into $build" >&2
        cmake -S "$ROOT_DIR" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null \
            || die "cmake configure failed"
    else
        local cache="$build/CMakeCache.txt"
        [ -f "$cache" ] || die "$ZORVA exists but $cache does not: cannot tell how it was built"
        local type
        type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache")
        # An empty build type means the project's own default, which is Release.
        case "$type" in
            "" | Release) ;;
            *) die "$build is configured as '$type', not Release: use another build directory or ZORVA=..." ;;
        esac
        if grep -q '^ZORVA_SANITIZE:BOOL=ON' "$cache"; then
            die "$build is built with the sanitizers: timings would be meaningless"
        fi
    fi
    cmake --build "$build" -j 6 --target zorva > /dev/null || die "building zorva failed"
    [ -x "$ZORVA" ] || die "the build did not produce $ZORVA"
}

# Sets TIMER: bench/timed_run.cpp built into OUT_DIR when missing or older than its source. Linked
# statically where the C library allows it, so that the process the commands are spawned from (whose
# memory the kernel counts into their peak resident set) stays as small as it can be.
bench_build_timer() {
    TIMER="$OUT_DIR/timed_run"
    local src="$BENCH_DIR/timed_run.cpp"
    mkdir -p "$OUT_DIR"
    if [ -x "$TIMER" ] && [ "$TIMER" -nt "$src" ]; then
        return 0
    fi
    "$CXX" -std=c++20 -O2 -Wall -Wextra -static -o "$TIMER" "$src" 2> /dev/null \
        || "$CXX" -std=c++20 -O2 -Wall -Wextra -o "$TIMER" "$src" \
        || die "building $TIMER failed"
}
