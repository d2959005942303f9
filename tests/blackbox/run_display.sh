#!/bin/bash
# The X11 window of the real tyx binary under Xvfb servers of depth 24, 16
# and 8 (the last with the colour cube and dithered): the window "TYX" of the
# default size opens, the visual and image lines are printed, a test ROM's
# copper bands and one-plane bitmap appear at the expected pixels of the
# window, an Expose redraws it, closing or destroying it ends tyx, no shared
# memory segment is left behind, and a picture that changes every frame runs
# for a while without a sanitizer finding.
#
#   tests/blackbox/run_display.sh BUILD_DIR
#
# Exit status 0 when all passed, 77 (skipped) without Xvfb or the test ROMs
# outside CI, 2 under CI.
set -u

build=$(cd "${1:?usage: run_display.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tyx=$build/tyx
bands=$build/m68k/display_bands_rom.rom
scroll=$build/m68k/display_scroll_rom.rom
script=run_display.sh
roms=("$bands" "$scroll")
. "$here/window_setup.sh"

# Pixel points of the bands picture and their colours: the bitmap's white
# 320 columns from column 136 on rows 23-278, COLOR00 black above line
# 0x60 (row 75), red to 0xA0, green to 0xE0, blue below.
points="300,80 136,80 455,80 135,80 456,80 600,50 600,100 600,160 600,250 300,22 300,279"
expected="FFFFFF FFFFFF FFFFFF FF0000 FF0000 000000 FF0000 00FF00 0000FF 000000 0000FF"

check_picture() {
    local name=$1 got
    # shellcheck disable=SC2086
    got=$("$tool" pixels TYX $points | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" = "$expected" ]; then
        pass "$name"
    else
        fail "$name" "got:      $got" "expected: $expected"
    fi
}

run_depth() {
    local depth=$1 bits=$2 label=$3
    shift 3
    start_xvfb "$depth"
    start_tyx -r "$bands" "$@"
    local pid=$tyx_pid
    if ! "$tool" wait TYX; then
        fail "$label: window TYX opens"
        kill -KILL "$tyx_pid" 2>/dev/null
        wait "$tyx_pid" 2>/dev/null
        tyx_pid=
        stop_xvfb
        return
    fi
    local size
    size=$("$tool" size TYX)
    [ "$size" = "800 300" ] && pass "$label: window TYX of 800 x 300" || fail "$label: window size" "got $size"
    # Let a few frames be drawn.
    sleep 2
    check_picture "$label: copper bands and bitmap at their pixels"
    "$tool" expose TYX
    sleep 1
    check_picture "$label: Expose redraws the window"
    "$tool" close TYX
    wait_tyx
    local image_line="Using normal image buffer."
    case " $* " in *" -T "*) image_line="Using MIT-SHM extension." ;; esac
    if [ "$rc" -eq 0 ] && grep -qx "Using $depth bit visual, $bits bits per pixel" "$work/err" &&
        grep -qx "$image_line" "$work/out"; then
        pass "$label: visual and image lines, status 0 after close"
    else
        fail "$label: visual and image lines, status 0 after close" "status $rc"
    fi
    local left
    left=$(segments_of "$pid")
    [ "$left" -eq 0 ] && pass "$label: no shared memory segment left" ||
        fail "$label: no shared memory segment left" "$left segments of process $pid"
    stop_xvfb
}

run_depth 24 32 "depth 24"
run_depth 24 32 "depth 24 with MIT-SHM" -T
run_depth 24 32 "depth 24 low bandwidth" -L
run_depth 16 16 "depth 16"
run_depth 8 8 "depth 8 colour cube"
run_depth 8 8 "depth 8 dithered" -H 3
run_depth 8 8 "depth 8 dithered, low bandwidth ignored, MIT-SHM" -H 3 -L -T

# --- Window sizes after the clamp -----------------------------------------
start_xvfb 24
for size_case in "300:150: 320 200" "641:350: 648 300" "640:700:d 640 600"; do
    read -r mode want_w want_h <<<"$size_case"
    start_tyx -r "$bands" -O "$mode"
    got=
    "$tool" wait TYX && got=$("$tool" size TYX) && "$tool" close TYX
    wait_tyx
    if [ "$got" = "$want_w $want_h" ] && [ "$rc" -eq 0 ]; then
        pass "-O $mode: a window of $want_w x $want_h"
    else
        fail "-O $mode: a window of $want_w x $want_h" "got '$got', status $rc"
    fi
done
stop_xvfb

# --- A window destroyed by another client ends tyx ------------------------
start_xvfb 24
start_tyx -r "$bands"
"$tool" wait TYX && "$tool" destroy TYX
wait_tyx
if [ "$rc" -eq 0 ]; then
    pass "a destroyed window ends tyx like a close"
else
    fail "a destroyed window ends tyx like a close" "status $rc"
fi

# --- A picture that changes every frame, for a long run -------------------
start_tyx -r "$scroll" -T
"$tool" wait TYX
sleep 8
"$tool" close TYX
wait_tyx
if [ "$rc" -eq 0 ] && ! grep -q "Sanitizer" "$work/err" && ! grep -q "X error" "$work/err"; then
    pass "a changing picture for many frames: no finding, no X error"
else
    fail "a changing picture for many frames: no finding, no X error" "status $rc"
fi
stop_xvfb

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
