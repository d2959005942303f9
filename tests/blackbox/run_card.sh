#!/bin/bash
# The graphics card's screen in the window of the real tyx binary under Xvfb
# servers of depth 24, 16 and 8: a test ROM configures the card board
# through AutoConfig, probes and sets it up through the emulator-control
# trap (SetGC, SetPanning, the palette, SetSwitch), writes pixels into card
# memory with the CPU and draws with the card's fill and BlitRect; the window "TYX" becomes 320 x 200 and shows
# them at the expected pixels (also after an Expose); a left mouse button
# makes the ROM switch back, and the window shows the chipset picture again
# at its own size.
#
#   tests/blackbox/run_card.sh BUILD_DIR
#
# Exit status 0 when all passed, 77 (skipped) without Xvfb or the test ROM
# outside CI, 2 under CI.
set -u

build=$(cd "${1:?usage: run_card.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tyx=$build/tyx
rom=$build/m68k/card_screen_rom.rom
script=run_card.sh
roms=("$rom")
. "$here/window_setup.sh"

# The card frame: blue, with green in columns 100-199 of rows 50-99 (the
# corners of the rectangle and the pixels just outside it), red in columns
# 20-59 and 240-279 of rows 120-159 (the fill and its copy).
card_points="10,10 100,50 199,50 100,99 199,99 150,75 99,75 200,75 150,49 150,100 0,199 319,199"
card_points="$card_points 20,120 59,159 19,140 60,140 240,120 279,159 239,140 280,140 250,119 250,160"
card_expected="0000FF 00FF00 00FF00 00FF00 00FF00 00FF00 0000FF 0000FF 0000FF 0000FF 0000FF 0000FF"
card_expected="$card_expected FF0000 FF0000 0000FF 0000FF FF0000 FF0000 0000FF 0000FF 0000FF 0000FF"
# The chipset picture: COLOR00 red everywhere.
amiga_points="10,10 400,150 790,290"
amiga_expected="FF0000 FF0000 FF0000"

pixels() {
    # shellcheck disable=SC2086
    "$tool" pixels TYX $1 | tr '\n' ' ' | sed 's/ $//'
}

# Polls until the window has the size and the pixels (20 s at most); the
# last reading in $size and $got.
wait_for_picture() {
    local want_size=$1 points=$2 expected=$3
    for _ in $(seq 200); do
        size=$("$tool" size TYX)
        got=$(pixels "$points")
        [ "$size" = "$want_size" ] && [ "$got" = "$expected" ] && return 0
        sleep 0.1
    done
    return 1
}

check_picture() {
    local label=$1 want_size=$2 points=$3 expected=$4
    if wait_for_picture "$want_size" "$points" "$expected"; then
        pass "$label"
    else
        fail "$label" "size:     $size (expected $want_size)" "got:      $got" "expected: $expected"
    fi
}

run_depth() {
    local depth=$1 label=$2 bits=$3
    shift 3
    start_xvfb "$depth"
    "$tyx" -r "$rom" -C 2 -U 1 -a "$@" </dev/null >"$work/out" 2>"$work/err" &
    tyx_pid=$!
    if ! "$tool" wait TYX; then
        fail "$label: window TYX opens"
        kill -KILL "$tyx_pid" 2>/dev/null
        wait "$tyx_pid" 2>/dev/null
        tyx_pid=
        stop_xvfb
        return
    fi
    check_picture "$label: the card screen of 320 x 200 shows the CPU's and the card's pixels" "320 200" "$card_points" \
        "$card_expected"
    "$tool" expose TYX
    sleep 0.5
    check_picture "$label: an Expose redraws the card screen" "320 200" "$card_points" "$card_expected"
    "$tool" press TYX
    check_picture "$label: switched back, the chipset picture at 800 x 300" "800 300" "$amiga_points" \
        "$amiga_expected"
    "$tool" release TYX
    "$tool" close TYX
    wait_tyx
    if [ "$rc" -eq 0 ] && grep -qx "SetGC(320,200,$bits)" "$work/out" &&
        grep -qx "SetPanning(320, 0, 0) Start 0x40000000, BPR $((320 * bits / 8))" "$work/out" &&
        grep -qx "SetSwitch() - showing picasso96 screen" "$work/out" &&
        grep -qx "SetSwitch() - showing amiga screen" "$work/out" &&
        grep -qx "picasso_refresh() successful." "$work/out" &&
        grep -q "TYXGFX-card: mapped @\$40000000" "$work/err" &&
        ! grep -q "X error\|Sanitizer\|runtime error" "$work/err"; then
        pass "$label: the card's lines, status 0 after close, no X error"
    else
        fail "$label: the card's lines, status 0 after close, no X error" "status $rc"
    fi
    stop_xvfb
}

run_depth 24 "depth 24" 32
run_depth 24 "depth 24 with MIT-SHM" 32 -T
run_depth 16 "depth 16" 16
run_depth 8 "depth 8" 8

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
