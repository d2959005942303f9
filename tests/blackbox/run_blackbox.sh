#!/bin/bash
# Black-box tests of the tyx binary: each runs the real program, in a
# private HOME and working directory, under an Xvfb server started here.
#
#   tests/blackbox/run_blackbox.sh BUILD_DIR
#
# BUILD_DIR holds tyx and m68k/giveup_rom.rom. Prints one line per test and
# "N passed, N failed" at the end; the exit status is 0 only when all passed.
set -u

build=$(cd "${1:?usage: run_blackbox.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
tyx=$build/tyx
rom=$build/m68k/giveup_rom.rom
usage_golden=$source_dir/tests/data/usage.txt
deadline=30 # seconds any one run of tyx may take

for f in "$tyx" "$rom" "$usage_golden"; do
    if [ ! -e "$f" ]; then
        echo "run_blackbox.sh: missing $f" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tyx-blackbox.XXXXXX")
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home
mkdir -p "$HOME" "$work/run"
cd "$work/run" || exit 2
unset XAUTHORITY

passed=0
failed=0
pass() {
    passed=$((passed + 1))
    echo "PASS: $1"
}
fail() {
    failed=$((failed + 1))
    echo "FAIL: $1"
    shift
    local line
    for line in "$@"; do echo "    $line"; done
    for f in out err; do
        if [ -s "$work/$f" ]; then
            echo "    --- std$f:"
            sed -e 's/^/    | /' "$work/$f" | head -40
        fi
    done
}

# Runs tyx with the given arguments, stdin from $stdin_file (default
# /dev/null), output into $work/out and $work/err; the status in $rc.
stdin_file=/dev/null
run_tyx() {
    timeout -s KILL "$deadline" "$tyx" "$@" <"$stdin_file" >"$work/out" 2>"$work/err"
    rc=$?
}

# Waits for a background tyx to end (killing it after the deadline); its
# status in $rc.
wait_tyx() {
    local pid=$1 waited=0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((deadline * 10)) ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid"
    rc=$?
}

# A display number nothing listens on.
unused_display=4711
while [ -e "/tmp/.X11-unix/X$unused_display" ] || [ -e "/tmp/.X$unused_display-lock" ]; do
    unused_display=$((unused_display + 1))
done

# --- Without an X server --------------------------------------------------
# The options file must not be read: -h in it would print the usage text
# and end with status 0, the bad values would print their lines.
printf -- '-h -w 99 -c 3\n' >"$HOME/.tyxrc"
DISPLAY=:$unused_display run_tyx -r "$rom"
expected_err="Can't connect to X server :$unused_display"
printf '%s\n' "$expected_err" >"$work/expected"
if [ "$rc" -eq 1 ] && cmp -s "$work/err" "$work/expected" && [ ! -s "$work/out" ]; then
    pass "no X server: connection message, status 1, options file not read"
else
    fail "no X server: connection message, status 1, options file not read" \
        "status $rc, expected 1 and stderr exactly: $expected_err"
fi
rm -f "$HOME/.tyxrc"

# --- Start our own X server -----------------------------------------------
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "run_blackbox.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 2
fi
export DISPLAY=:$(head -n 1 "$work/display")
window_tool=$work/x11_window_tool
if ! cc -std=c11 -D_POSIX_C_SOURCE=200809L -O1 -o "$window_tool" "$here/x11_window_tool.c" -lX11; then
    echo "run_blackbox.sh: cannot build the X11 window tool" >&2
    exit 2
fi

# --- The usage text -------------------------------------------------------
run_tyx -h
if [ "$rc" -eq 0 ] && cmp -s "$work/out" "$usage_golden" && [ ! -s "$work/err" ]; then
    pass "-h: the usage text byte for byte, status 0"
else
    fail "-h: the usage text byte for byte, status 0" "status $rc" \
        "$(diff "$usage_golden" "$work/out" | head -20)"
fi

# --- A Kickstart that needs a 68020 ---------------------------------------
check_give_up() {
    local name=$1
    local line
    line=$(grep -n -x 'Your Kickstart requires a 68020 CPU. Giving up.' "$work/err" | head -n 1 | cut -d: -f1)
    if [ "$rc" -eq 1 ] && [ -n "$line" ] &&
        sed -n "$((line + 1))p" "$work/err" | grep -q -x -E 'Illegal instruction: 4e7b at 00f8[0-9a-f]{4}'; then
        pass "$name"
    else
        fail "$name" "status $rc, expected 1, the give-up line then the illegal MOVEC"
    fi
}
run_tyx -r "$rom"
check_give_up "-r ROM: the Kickstart gives up, status 1"

# The same ROM named in the options file of the home directory.
printf -- '# test options\n-r %s\n' "$rom" >"$HOME/.tyxrc"
run_tyx
check_give_up "options file in HOME: -r ROM read from it"
rm -f "$HOME/.tyxrc"

# --- The debugger before the first instruction ----------------------------
# No ROM image in the working directory: the replacement idles at 0xF80008.
printf 'q\n' >"$work/in"
stdin_file=$work/in run_tyx -D
first_pc=$(grep -m 1 '^next PC: ' "$work/out")
if [ "$rc" -eq 0 ] && grep -q -x 'No Kickstart ROM found.' "$work/err" &&
    grep -q -x 'Trying to use Kickstart replacement.' "$work/err" &&
    [ "$first_pc" = "next PC: 00f8000c" ] && grep -q '^>' "$work/out"; then
    pass "-D: the debugger shows the first instruction, q quits with status 0"
else
    fail "-D: the debugger shows the first instruction, q quits with status 0" "status $rc, first '$first_pc'"
fi

# --- Closing the window ---------------------------------------------------
"$tyx" </dev/null >"$work/out" 2>"$work/err" &
pid=$!
if "$window_tool" close TYX; then
    wait_tyx "$pid"
    if [ "$rc" -eq 0 ]; then
        pass "closing the window quits with status 0"
    else
        fail "closing the window quits with status 0" "status $rc"
    fi
else
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    fail "closing the window quits with status 0" "no window named TYX appeared"
fi

# A width beyond what an X window can have is cut to the widest one.
"$tyx" -O 2147483647:200: </dev/null >"$work/out" 2>"$work/err" &
pid=$!
if "$window_tool" close TYX; then
    wait_tyx "$pid"
    if [ "$rc" -eq 0 ]; then
        pass "-O with the largest width opens a window, closing it quits with status 0"
    else
        fail "-O with the largest width opens a window, closing it quits with status 0" "status $rc"
    fi
else
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    fail "-O with the largest width opens a window, closing it quits with status 0" \
        "no window named TYX appeared"
fi

# --- The interrupt key ----------------------------------------------------
# SIGINT stops the running machine in the debugger; its prompt reads the
# terminal (here a pipe that stays open until we write the command).
rm -f "$work/fifo"
mkfifo "$work/fifo"
"$tyx" <"$work/fifo" >"$work/out" 2>"$work/err" &
pid=$!
exec 4>"$work/fifo"
if "$window_tool" wait TYX; then
    sleep 0.5
    kill -INT "$pid"
    for _ in $(seq 100); do
        grep -q '^>' "$work/out" 2>/dev/null && break
        sleep 0.1
    done
    prompt_seen=no
    grep -q '^>' "$work/out" && prompt_seen=yes
    kill -INT "$pid" # again, while at the prompt: the read goes on
    sleep 0.2
    printf 'q\n' >&4
    exec 4>&-
    wait_tyx "$pid"
    if [ "$rc" -eq 0 ] && [ "$prompt_seen" = yes ] && grep -q '^next PC: ' "$work/out"; then
        pass "SIGINT opens the debugger, q quits with status 0"
    else
        fail "SIGINT opens the debugger, q quits with status 0" "status $rc, prompt seen: $prompt_seen"
    fi
else
    exec 4>&-
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    fail "SIGINT opens the debugger, q quits with status 0" "no window named TYX appeared"
fi

echo "blackbox: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
