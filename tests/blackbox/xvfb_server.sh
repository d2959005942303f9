# The private working directory and Xvfb server of the black-box tests and
# the pace benchmark. enter_private_work NAME makes $work (a temporary
# directory named after NAME) with an empty HOME and the working directory
# $work/run in it, removed at exit together with the tyx in $tyx_pid and the
# server; start_xvfb DEPTH [XVFB OPTION...] starts a server on a free
# display and exports DISPLAY, stop_xvfb stops the one it started (by its
# pid, in $xvfb_pid).
xvfb_pid=
tyx_pid=
leave_private_work() {
    [ -n "$tyx_pid" ] && kill -KILL "$tyx_pid" 2>/dev/null
    stop_xvfb
    rm -rf "$work"
}
enter_private_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    trap leave_private_work EXIT
    export HOME=$work/home # no options file, no kick.rom in the working directory
    mkdir -p "$HOME" "$work/run"
    cd "$work/run" || exit 2
    unset XAUTHORITY
}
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
