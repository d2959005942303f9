#!/bin/bash
# What the machine's pace costs the host: the real tyx binary in an Xvfb
# server of its own, measured over 10 seconds (after a second of warm-up)
# from the process's user and system time, as a share of one host core, and
# the emulated frames per second over the same time (from the frame count
# of the debugger's chip dump). Two machines:
#   idle  tyx with no ROM and no disk: the Kickstart replacement waits in STOP
#   busy  the processor in a loop and a four-plane lores picture changing
#         every frame (bench/m68k/pace_busy_rom.s)
#
#   bench/pace_bench.sh BUILD_DIR [SECONDS]
set -u

build=$(cd "${1:?usage: pace_bench.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-10}
tyx=$build/tyx
busy_rom=$build/m68k/pace_busy_rom.rom
for f in "$tyx" "$busy_rom"; do
    [ -e "$f" ] || { echo "pace_bench.sh: missing $f" >&2; exit 2; }
done
command -v Xvfb >/dev/null 2>&1 || { echo "pace_bench.sh: missing Xvfb" >&2; exit 2; }

. "$(dirname "${BASH_SOURCE[0]}")/../tests/blackbox/xvfb_server.sh"
enter_private_work tyx-pace-bench

start_xvfb 24

ticks=$(getconf CLK_TCK)
now_ns() { date +%s%N; }
# User plus system time of the process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Stops the machine in the debugger, dumps the chips and prints the frames
# counted so far; "g" lets it run on.
frames_so_far() {
    local dumps
    dumps=$(grep -c 'Average frame time' "$work/err")
    kill -INT "$tyx_pid"
    for _ in $(seq 100); do
        grep -q '^>' "$work/out" && break
        sleep 0.05
    done
    : >"$work/out"
    printf 'c\n' >&4
    for _ in $(seq 100); do
        [ "$(grep -c 'Average frame time' "$work/err")" -gt "$dumps" ] && break
        sleep 0.05
    done
    grep 'Average frame time' "$work/err" | tail -n 1 | sed 's/.*frames: \([0-9]*\).*/\1/'
}

measure() {
    local name=$1
    shift
    rm -f "$work/in"
    mkfifo "$work/in"
    "$tyx" "$@" <"$work/in" >"$work/out" 2>"$work/err" &
    tyx_pid=$!
    exec 4>"$work/in"
    sleep 1
    local f0 f1 c0 c1 t0 t1
    f0=$(frames_so_far)
    printf 'g\n' >&4
    c0=$(cpu_ticks "$tyx_pid")
    t0=$(now_ns)
    sleep "$seconds"
    c1=$(cpu_ticks "$tyx_pid")
    t1=$(now_ns)
    f1=$(frames_so_far)
    printf 'q\n' >&4
    exec 4>&-
    wait "$tyx_pid"
    tyx_pid=
    awk -v name="$name" -v c="$((c1 - c0))" -v hz="$ticks" -v ns="$((t1 - t0))" -v f="$((f1 - f0))" 'BEGIN {
        s = ns / 1e9
        printf "%-5s %5.1f %% of one host core, %5.1f emulated frames per second (%d frames in %.2f s)\n",
            name, 100 * c / hz / s, f / s, f, s }'
}

measure idle
measure busy -r "$busy_rom"
