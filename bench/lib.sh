# shellcheck shell=bash
# Shared set-up for the benchmark scripts: tools, the zorva binary, and the result check.
# Sourced by run.sh and scaling.sh; every failure here ends the calling script with status 1
# and a line saying what went wrong, so a benchmark never times a program that printed a wrong result.

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT_DIR=$(cd "$BENCH_DIR/.." && pwd)
OUT_DIR=${BENCH_OUT:-$BENCH_DIR/out}

# Debian's interpreters, so that every machine compares against the same builds.
PYTHON=${PYTHON:-/usr/bin/python3}
LUA=${LUA:-lua5.4}
HYPERFINE=${HYPERFINE:-hyperfine}
CHECK_TIMEOUT=${CHECK_TIMEOUT:-600}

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
    have "$HYPERFINE" || need+=(hyperfine)
    have "$PYTHON" || need+=(python3)
    have "$LUA" || need+=(lua5.4)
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
    have "$HYPERFINE" || die "hyperfine still missing after the install"
    have "$PYTHON" || die "$PYTHON still missing after the install (set PYTHON=...)"
    have "$LUA" || die "$LUA still missing after the install"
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
    cmake --build "$build" -j8 --target zorva > /dev/null || die "building zorva failed"
    [ -x "$ZORVA" ] || die "the build did not produce $ZORVA"
}

# check_result LABEL EXPECTED_FILE COMMAND...
# Runs COMMAND and compares the last K lines of its output with EXPECTED_FILE, K being the number of
# lines there: zorva prints the echo, the tree and (vm) the listing before the program's own output.
# The command must also end with status 0.
check_result() {
    local label=$1 expected=$2
    shift 2
    local got="$OUT_DIR/check.out" status=0
    timeout "$CHECK_TIMEOUT" "$@" < /dev/null > "$got" 2>&1 || status=$?
    if [ "$(tail -n 1 "$got")" = "panic: WIP" ]; then
        echo "bench: FAIL $label: this zorva does not run the mode yet (it printed \"panic: WIP\")" >&2
        return 1
    fi
    if [ "$status" -ne 0 ]; then
        local why="exit status $status"
        [ "$status" -ne 124 ] || why="no result within CHECK_TIMEOUT=${CHECK_TIMEOUT}s"
        echo "bench: FAIL $label: $why; last lines:" >&2
        tail -n 5 "$got" >&2
        return 1
    fi
    local k
    k=$(wc -l < "$expected")
    if [ "$k" -eq 0 ]; then
        echo "bench: FAIL $label: the reference output $expected is empty" >&2
        return 1
    fi
    if [ "$(wc -l < "$got")" -lt "$k" ]; then
        echo "bench: FAIL $label: printed fewer than $k lines" >&2
        return 1
    fi
    # The program's output ends with a line end; a missing one would be a difference too.
    if [ -s "$got" ] && [ "$(tail -c 1 "$got" | od -An -c | tr -d ' ')" != '\n' ]; then
        echo "bench: FAIL $label: the output does not end with a line end" >&2
        tail -n "$k" "$got" >&2
        echo >&2
        return 1
    fi
    if ! tail -n "$k" "$got" | cmp -s - "$expected"; then
        echo "bench: FAIL $label: result differs (< expected, > printed):" >&2
        tail -n "$k" "$got" | diff "$expected" - | sed -n '2,40p' >&2
        return 1
    fi
    echo "bench: ok   $label" >&2
}

bench_git_info() {
    local rev dirty=""
    rev=$(git -C "$ROOT_DIR" rev-parse --short HEAD 2> /dev/null) || rev="unknown"
    if [ -n "$(git -C "$ROOT_DIR" status --porcelain --untracked-files=no 2> /dev/null)" ]; then
        dirty=" (with uncommitted changes)"
    fi
    echo "$rev$dirty"
}

cpu_model() {
    local m
    m=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2> /dev/null | head -n 1)
    [ -n "$m" ] || m=$(lscpu 2> /dev/null | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)
    echo "${m:-unknown}"
}
