#!/bin/bash
# The real tyx binary under Xvfb keeps the real machine's pace, and ends on
# SIGTERM and SIGHUP as it does when its window is closed: a test ROM that
# waits for 100 vertical-blank interrupts and then quits through the
# emulator-control call takes at least 1.95 seconds (100 PAL frames are 2.0
# seconds; only the lower bound is checked, so a busy machine cannot make it
# fail); SIGTERM or SIGHUP while the window has the focus (the server's
# auto-repeat off) ends tyx with status 0, auto-repeat on again, standard
# output flushed and no shared memory segment left.
#
#   tests/blackbox/run_pace.sh BUILD_DIR
#
# Exit status 0 when all passed, 77 (skipped) without Xvfb or the test ROMs
# outside CI, 2 under CI.
set -u

build=$(cd "${1:?usage: run_pace.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tyx=$build/tyx
pace_rom=$build/m68k/pace_vertb_rom.rom
scroll=$build/m68k/display_scroll_rom.rom
script=run_pace.sh
roms=("$pace_rom" "$scroll")
. "$here/window_setup.sh"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Without a reset when the last client leaves: the auto-repeat seen after
# tyx has gone is the one tyx left behind.
start_xvfb 24 -noreset

# --- 100 frames take two seconds --------------------------------------------
started=$(now_ms)
start_tyx -r "$pace_rom"
wait_tyx
elapsed=$(($(now_ms) - started))
if [ "$rc" -eq 0 ] && [ "$elapsed" -ge 1950 ]; then
    pass "100 VERTB interrupts, then the quit call: $elapsed ms, at least 1950 ms"
else
    fail "100 VERTB interrupts, then the quit call: at least 1950 ms" "status $rc after $elapsed ms"
fi

# --- SIGTERM and SIGHUP end tyx through its shut-down ------------------------
for signal in TERM HUP; do
    start_tyx -r "$scroll" -T
    pid=$tyx_pid
    repeat=
    if "$tool" wait TYX && "$tool" focus TYX; then
        for _ in $(seq 100); do
            repeat=$("$tool" autorepeat)
            [ "$repeat" = off ] && break
            sleep 0.1
        done
    fi
    kill -"$signal" "$pid"
    wait_tyx
    after=$("$tool" autorepeat)
    left=$(segments_of "$pid")
    if [ "$repeat" = off ] && [ "$rc" -eq 0 ] && [ "$after" = on ] && [ "$left" -eq 0 ] &&
        grep -qx "Using MIT-SHM extension." "$work/out"; then
        pass "SIG$signal with the focus: status 0, auto-repeat on again, output flushed, no segment left"
    else
        fail "SIG$signal with the focus: status 0, auto-repeat on again, output flushed, no segment left" \
            "auto-repeat before '$repeat', after '$after'; status $rc; $left segments;" \
            "standard output: $(head -c 200 "$work/out")"
    fi
done
stop_xvfb

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
