# The private Xvfb server of the window tests and the pace benchmark, sourced
# after `work` (a temporary directory) is set: start_xvfb DEPTH [XVFB
# OPTION...] starts a server on a free display and exports DISPLAY,
# stop_xvfb stops the one it started (by its pid, in $xvfb_pid).
xvfb_pid=
start_xvfb() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 "1024x768x$1" "${@:2}" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 2; }
    DISPLAY=:$(head -n 1 "$work/display")
    export DISPLAY
}
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    xvfb_pid=
}
