#!/bin/bash
# Installs what is missing, builds tyx (in build-run/, a directory of its
# own, so that the test builds in build/ and build-asan/ stay as test.sh
# configured them) and starts it with the given options, on its defaults
# when none are given. Everything the build prints goes to standard error,
# so standard output holds only what tyx writes there.
#
# Without an X display it starts a virtual one (Xvfb) for the time tyx runs,
# open only to who holds its cookie. The X server gets a session of its own,
# outside the terminal's process group: the interrupt key (Ctrl-C), which
# opens tyx's debugger, reaches tyx alone and leaves the display running.
set -eu
cd "$(dirname "${BASH_SOURCE[0]}")"
. scripts/packages.sh

packages=(cmake ninja-build g++ libx11-dev libxext-dev)
if [ -z "${DISPLAY:-}" ]; then
    packages+=(xvfb xauth)
fi
ensure_packages "${packages[@]}"

build="build-run"
cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTYX_TESTS=OFF -DTYX_SANITIZE=OFF >/dev/null
ninja -C "$build" tyx >&2

if [ -n "${DISPLAY:-}" ]; then
    exec "$build/tyx" "$@"
fi

echo "tyx: no X display is set; starting tyx on a virtual one (Xvfb)." >&2
work=$(mktemp -d "${TMPDIR:-/tmp}/tyx-run.XXXXXX")
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Only who holds the cookie may connect. The server reads its entry from the
# file at start-up, whatever display it is filed under; the client's entry
# names the display the server then chose.
auth=$work/Xauthority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$auth"
xauth -f "$auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie" >&2

# setsid runs Xvfb in a new session (a background job of this script is no
# process group leader, so setsid does not fork and $! is the server's pid).
# -displayfd: the server picks a free display and writes its number.
setsid Xvfb -displayfd 3 -nolisten tcp -auth "$auth" -screen 0 1024x768x24 \
    3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "tyx: the virtual X server did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
display=:$(head -n 1 "$work/display")
xauth -f "$auth" add "$display" MIT-MAGIC-COOKIE-1 "$cookie" >&2

# tyx takes the place of this script, so that signals and the exit status
# are its own. A watcher left behind stops the X server by its pid once tyx
# has ended, and removes the temporary files. It ignores the keys of the
# terminal and the hang-up of a closed one, so that it outlives tyx.
tyx_pid=$$
(
    trap '' HUP INT QUIT
    while kill -0 "$tyx_pid" 2>/dev/null; do sleep 0.2; done
    cleanup
) </dev/null >/dev/null 2>&1 &
trap - EXIT HUP INT TERM
export DISPLAY=$display XAUTHORITY=$auth
exec "$build/tyx" "$@"
