# Shared set-up of the window tests, sourced by run_display.sh, run_card.sh
# and run_pace.sh after they set script (their name), build, here, tyx and
# roms (the test ROMs they need): the checks for what they need (status 77
# outside CI, 2 under CI), a private HOME in a temporary directory removed at
# exit, the X11 window tool, the report helpers, start_xvfb DEPTH
# [XVFB OPTION...] and stop_xvfb (from xvfb_server.sh), start_tyx and
# wait_tyx (status in $rc), which kill only what they started, and
# segments_of PID.
deadline=60

under_ci() {
    case "${CI:-}" in
    "" | false | 0) return 1 ;;
    *) return 0 ;;
    esac
}
missing_tool() {
    echo "$script: missing $1" >&2
    under_ci && exit 2
    exit 77
}
[ -e "$tyx" ] || { echo "$script: missing $tyx" >&2; exit 2; }
for f in "${roms[@]}"; do [ -e "$f" ] || missing_tool "$f (built with the m68k cross tools)"; done
command -v Xvfb >/dev/null 2>&1 || missing_tool Xvfb
command -v cc >/dev/null 2>&1 || missing_tool "cc (for the X11 window tool)"

. "$here/xvfb_server.sh"
enter_private_work "tyx-${script%.sh}"

tool=$work/x11_window_tool
cc -std=c11 -D_POSIX_C_SOURCE=200809L -O1 -o "$tool" "$here/x11_window_tool.c" -lX11 || exit 2

. "$here/report.sh"

# Shared memory segments created by the given process that still exist.
segments_of() { ipcs -m -p 2>/dev/null | awk -v pid="$1" '$3 == pid' | wc -l; }

# Starts tyx with the given options, output in $work/out and $work/err.
start_tyx() {
    "$tyx" "$@" </dev/null >"$work/out" 2>"$work/err" &
    tyx_pid=$!
}

# Waits for tyx to end by itself (killed after the deadline); status in $rc.
wait_tyx() {
    local waited=0
    while kill -0 "$tyx_pid" 2>/dev/null && [ "$waited" -lt $((deadline * 10)) ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -KILL "$tyx_pid" 2>/dev/null
    wait "$tyx_pid"
    rc=$?
    tyx_pid=
}
