#!/bin/bash
# Black-box tests of the tyx binary: each runs the real program, in a
# private HOME and working directory, under an Xvfb server started here.
#
#   tests/blackbox/run_blackbox.sh BUILD_DIR
#
# BUILD_DIR holds tyx and the test ROMs of m68k/. Prints one line per test and
# "N passed, N failed" at the end; the exit status is 0 only when all passed.
# Without Xvfb or the test ROM (which needs the m68k cross tools) it ends
# with status 77, "skipped", except under CI, where that is a failure (2).
# Every instance starts an X server of its own on a free display, so that
# several may run at once.
set -u

build=$(cd "${1:?usage: run_blackbox.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
tyx=$build/tyx
rom=$build/m68k/giveup_rom.rom
usage_golden=$source_dir/tests/data/usage.txt
deadline=30 # seconds any one run of tyx may take

under_ci() {
    case "${CI:-}" in
    "" | false | 0) return 1 ;;
    *) return 0 ;;
    esac
}
# A missing tool of the test machine: a skip, but a failure under CI.
missing_tool() {
    echo "run_blackbox.sh: missing $1" >&2
    under_ci && exit 2
    exit 77
}

for f in "$tyx" "$usage_golden"; do
    if [ ! -e "$f" ]; then
        echo "run_blackbox.sh: missing $f" >&2
        exit 2
    fi
done
[ -e "$rom" ] || missing_tool "$rom (built with the m68k cross tools)"
command -v Xvfb >/dev/null 2>&1 || missing_tool Xvfb
command -v cc >/dev/null 2>&1 || missing_tool "cc (for the X11 window tool)"

. "$here/xvfb_server.sh"
enter_private_work tyx-blackbox

. "$here/report.sh"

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

# A display number nothing listens on, neither on a socket file nor on an
# abstract one.
display_in_use() {
    [ -e "/tmp/.X11-unix/X$1" ] || [ -e "/tmp/.X$1-lock" ] ||
        grep -q -E "@/tmp/\\.X11-unix/X$1\$" /proc/net/unix 2>/dev/null
}
unused_display=4711
while display_in_use "$unused_display"; do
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
start_xvfb 24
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

# --- The printer command (-p) ----------------------------------------------
# printer_rom prints "Hi" and the end-of-job byte 4, then gives up the run.
run_tyx -r "$build/m68k/printer_rom.rom" -p "cat > '$work/printed'"
for _ in $(seq 50); do
    [ "$(wc -c <"$work/printed" 2>/dev/null)" = 3 ] && break
    sleep 0.1
done
if [ "$rc" -eq 1 ] && printf 'Hi\004' | cmp -s - "$work/printed"; then
    pass "-p 'cat > FILE': the bytes of CIA-A port B reach the command"
else
    fail "-p 'cat > FILE': the bytes of CIA-A port B reach the command" "status $rc, expected 1 and FILE Hi\\004"
fi
# --- Booting a floppy through the Kickstart replacement --------------------
# boot.adf: the test boot block, then the pattern it checks (every long its
# disk offset XOR 0xA5A5A5A5). It prints "OK" when its entry state and the
# sectors it read with DoIO are right, then calls an exec function the
# replacement lacks, which ends tyx with status 1.
make_boot_disk() {
    perl -e 'my ($boot) = @ARGV; open(my $b, "<:raw", $boot) or exit 1; local $/; my $code = <$b>;
        my $disk = join("", map { pack("N", ($_ * 4) ^ 0xA5A5A5A5) } 0 .. 225279);
        substr($disk, 0, length($code)) = $code; print $disk;' "$build/m68k/bootblock.bin" >"$1"
}
# Waits up to 5 seconds for FILE to hold exactly the given bytes.
printed_is() {
    for _ in $(seq 50); do
        printf "$2" | cmp -s - "$1" && return 0
        sleep 0.1
    done
    return 1
}
if [ -e "$build/m68k/bootblock.bin" ] && command -v perl >/dev/null 2>&1; then
    make_boot_disk "$work/run/boot.adf"
    run_tyx -0 boot.adf -p "cat > '$work/boot_printed'"
    if [ "$rc" -eq 1 ] && grep -q -x 'Trying to use Kickstart replacement.' "$work/err" &&
        grep -q -x 'Unimplemented Kickstart function called' "$work/err" &&
        printed_is "$work/boot_printed" 'OK\n\004'; then
        pass "-0 boot.adf without a ROM: the replacement boots the boot block, DoIO reads its sectors"
    else
        fail "-0 boot.adf without a ROM: the replacement boots the boot block, DoIO reads its sectors" \
            "status $rc, printed '$(cat "$work/boot_printed" 2>/dev/null)'"
    fi
    # The same disk compressed, under a name full of shell syntax: it opens
    # and boots, nothing else runs, and the private TMPDIR holds nothing
    # afterwards.
    mkdir -p "$work/tmp"
    tricky="-it's a \"disk\" \$(touch pwned) \`touch pwned2\`;touch pwned3.adz"
    gzip -c "$work/run/boot.adf" >"$work/run/$tricky"
    rm -f "$work/boot_printed"
    TMPDIR=$work/tmp run_tyx -0 "$tricky" -p "cat > '$work/boot_printed'"
    if [ "$rc" -eq 1 ] && printed_is "$work/boot_printed" 'OK\n\004' &&
        [ -z "$(ls -A "$work/tmp")" ] && ! ls "$work/run" | grep -q -x 'pwned.*'; then
        pass "-0 with a gzip image named with quotes, spaces, a leading - and \$(...): boots, runs nothing else, TMPDIR empty"
    else
        fail "-0 with a gzip image named with quotes, spaces, a leading - and \$(...): boots, runs nothing else, TMPDIR empty" \
            "status $rc, TMPDIR: $(ls -A "$work/tmp"), run: $(ls "$work/run")"
    fi
    rm -f "$work/run/boot.adf" "$work/run/$tricky" "$work/boot_printed"
elif under_ci; then
    fail "-0 boot.adf: bootblock.bin or perl missing"
fi

# A disk of zeros has no "DOS" boot block: one line says so and the machine
# waits for the user, instead of running the zeros into a reset over and
# over (a message each time). Closing the window ends it.
head -c 901120 /dev/zero >"$work/run/zero.adf"
"$tyx" -0 zero.adf </dev/null >"$work/out" 2>"$work/err" &
pid=$!
if "$window_tool" wait TYX; then
    sleep 1
    "$window_tool" close TYX
    wait_tyx "$pid"
    if [ "$rc" -eq 0 ] && grep -q -x 'Trying to use Kickstart replacement.' "$work/err" &&
        [ "$(grep -c -x 'The disk in df0 is not bootable.' "$work/err")" = 1 ] &&
        ! grep -q -e 'terribly stupid' -e '^Illegal instruction' "$work/err"; then
        pass "-0 with a disk of zeros: not bootable, one line, the machine waits, closing quits with status 0"
    else
        fail "-0 with a disk of zeros: not bootable, one line, the machine waits, closing quits with status 0" \
            "status $rc, standard error: $(head -c 300 "$work/err")"
    fi
else
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    fail "-0 with a disk of zeros: not bootable, one line, the machine waits, closing quits with status 0" \
        "no window named TYX appeared"
fi
rm -f "$work/run/zero.adf"

# 5 KB for a command that never reads them: one line says why, the run goes
# on to its end (the give-up), tyx is not killed by SIGPIPE.
for command in true /nonexistent/cmd; do
    run_tyx -r "$build/m68k/printer_flood_rom.rom" -p "$command"
    if [ "$rc" -eq 1 ] && [ "$(grep -c 'does not take its output' "$work/err")" = 1 ] &&
        grep -q -x 'Your Kickstart requires a 68020 CPU. Giving up.' "$work/err"; then
        pass "-p $command with 5 KB: one line says why, tyx runs on"
    else
        fail "-p $command with 5 KB: one line says why, tyx runs on" "status $rc, expected 1"
    fi
done

# --- The debugger before the first instruction ----------------------------
# No ROM image in the working directory: the replacement starts at 0xF80008
# with its boot call, which the disassembler shows with its function number:
# the next PC is the next call, at 0xF8000C.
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

# -S is accepted with its fields; with no host sound it changes nothing else.
printf 'q\n' >"$work/in"
stdin_file=$work/in run_tyx -S 2:s:16:44100 -D
if [ "$rc" -eq 0 ] && ! grep -q 'invalid option' "$work/err" && grep -q '^next PC: 00f8000c' "$work/out"; then
    pass "-S 2:s:16:44100 is accepted, the run goes on, q quits with status 0"
else
    fail "-S 2:s:16:44100 is accepted, the run goes on, q quits with status 0" "status $rc"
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

# --- Files that are not regular files ---------------------------------------
# The options file and the ROM are opened without waiting for a writer and
# are used only when they are regular files: a FIFO would stop the start-up,
# /dev/zero would never end. Should that break, the memory such a run takes
# is limited, so that it fails without taking the machine's memory.
if grep -q '^TYX_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
    limited_run() { ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=2048 run_tyx "$@"; }
else
    limited_run() {
        (
            ulimit -v 4194304 || exit 2
            run_tyx "$@"
            exit "$rc"
        )
        rc=$?
    }
fi

check_options_refused() {
    local name=$1
    if [ "$(head -n 1 "$work/err")" = "Error reading configuration file" ]; then
        check_give_up "$name"
    else
        fail "$name" "status $rc, expected the first line: Error reading configuration file"
    fi
}
ln -s /dev/zero "$HOME/.tyxrc"
deadline=10 limited_run -r "$rom"
check_options_refused "options file linked to /dev/zero: refused at once, the ROM still runs"
rm -f "$HOME/.tyxrc"
mkfifo "$HOME/.tyxrc"
deadline=10 limited_run -r "$rom"
check_options_refused "options file a FIFO: refused without waiting, the ROM still runs"
rm -f "$HOME/.tyxrc"

mkfifo "$work/rom.fifo"
printf 'q\n' >"$work/in"
deadline=10 stdin_file=$work/in limited_run -D -r "$work/rom.fifo"
if [ "$rc" -eq 0 ] && grep -q -x 'No Kickstart ROM found.' "$work/err" &&
    grep -q -x 'Trying to use Kickstart replacement.' "$work/err" && grep -q '^next PC: 00f8000c' "$work/out"; then
    pass "-r FIFO: no ROM, without waiting for a writer; the replacement starts"
else
    fail "-r FIFO: no ROM, without waiting for a writer; the replacement starts" "status $rc"
fi
rm -f "$work/rom.fifo"

# --- Closed standard streams ------------------------------------------------
# A closed descriptor 0, 1 or 2 gets /dev/null; otherwise the X connection
# would take its number and the output would go into the X protocol.
timeout -s KILL "$deadline" "$tyx" -h </dev/null >&- 2>"$work/err"
rc=$?
: >"$work/out"
if [ "$rc" -eq 0 ] && [ ! -s "$work/err" ]; then
    pass "-h with standard output closed: status 0, nothing on standard error"
else
    fail "-h with standard output closed: status 0, nothing on standard error" "status $rc"
fi

# Standard error must be what it is with standard output open.
printf 'q\n' >"$work/in"
timeout -s KILL "$deadline" "$tyx" -D <"$work/in" >/dev/null 2>"$work/expected"
timeout -s KILL "$deadline" "$tyx" -D <"$work/in" >&- 2>"$work/err"
rc=$?
if [ "$rc" -eq 0 ] && grep -q -x 'No Kickstart ROM found.' "$work/err" && cmp -s "$work/err" "$work/expected"; then
    pass "-D with standard output closed: the debugger output is dropped, q quits with status 0"
else
    fail "-D with standard output closed: the debugger output is dropped, q quits with status 0" \
        "status $rc, expected 0 and standard error as with standard output open:" \
        "$(diff "$work/expected" "$work/err" | head -10)"
fi

timeout -s KILL "$deadline" "$tyx" -D <"$work/in" >"$work/out" 2>&-
rc=$?
: >"$work/err"
if [ "$rc" -eq 0 ] && grep -q '^next PC: 00f8000c' "$work/out" && grep -q '^>' "$work/out"; then
    pass "-D with standard error closed: the messages are dropped, the debugger works, status 0"
else
    fail "-D with standard error closed: the messages are dropped, the debugger works, status 0" "status $rc"
fi

# --- The debugger monitor at a terminal -------------------------------------
# debugger_rom calls a subroutine at 0xF80054 for ever (after the call:
# 0xF80056) and leaves "SMOD" at 0x1000 and 0x1234 at 0x400. pty_tool types
# the commands at a pseudo-terminal and waits for each answer.
pty_tool=$work/pty_tool
debugger_rom=$build/m68k/debugger_rom.rom
if ! cc -std=c11 -O1 -o "$pty_tool" "$here/pty_tool.c"; then
    echo "run_blackbox.sh: cannot build the pty tool" >&2
    exit 2
fi
ln -s "$work/planted-target" "$work/run/planted"
cat >"$work/script" <<'EOF'
expect next PC: 00f80010\n>
send h
expect   m <address> <lines>:  Memory dump starting at <address>\n
expect   q:                    Quit the emulator. You don't want to use this command.\n\n>
send f f80054
expect 00f80054: 6104 5281 60fa 5280 5280 BSR.B #$00000004 == 00f8005a\nnext PC: 00f80056\n>
send H
expect H\n00f80008: 13fc 0003 00bf e201 13fc MOVE.B #$03,$00bfe201\n00f80054: 6104 5281 60fa 5280 5280 BSR.B #$00000004 == 00f8005a\n>
send H 0
expect H 0\n>
send z
expect 00f80056: 5281 60fa 5280 5280 4e75 ADD.L #$00000001,D1\nnext PC: 00f80058\n>
send t
expect 00f80058: 60fa 5280 5280 4e75 0000 BT .B #$fffffffa == 00f80054 (TRUE)\nnext PC: 00f8005a\n>
send r
expect D0: 00000002 D1: 00000001
expect next PC: 00f8005a\n>
send m 400 2
expect \n00000400 1234 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 \n00000420 0000
expect \n>
send m
expect \n00000440 0000
expect \n00000620 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 \n>
send d
expect d\n00f8005a: 5280 5280 4e75 0000 0000 ADD.L #$00000001,D0\n00f8005c: 5280 4e75 0000 0000 0000 ADD.L #$00000001,D0\n00f8005e: 4e75 0000 0000 0000 0000 RTS.L \n00f80060: 
expect \n00f80078: 0000 0000 0000 0000 0000 OR.B #$00,D0\n>
send d
expect d\n00f8007c: 
expect \n00f800a0: 0000 0000 0000 0000 0000 OR.B #$00,D0\n>
send S dump.bin 0 100
expect S dump.bin 0 100\n>
send S word.bin 400 2
expect S word.bin 400 2\n>
send S dump.bin
expect S dump.bin\nS command needs more arguments!\n>
send S far.bin 1fff00 200
expect Invalid memory block\n>
send S wrap.bin 100 ffffff00
expect Invalid memory block\n>
send S planted 400 2
expect Couldn't open file\n>
send M
expect M\nFound possible FutureComposer 1.3 module at 0x1000, length unknown.\n>
send c
expect \nA: CRA: 
expect \nB: CRA: 
expect \n>
send x
expect x\n>
send
expect \n>
send d 0 1000000000
expect Number out of range\n>
send g
sleep 300
intr
expect next PC: 00f800
expect \n>
send d 0 7fffffff
sleep 300
intr
expect \n>
send d f80054 1
expect 00f80054: 6104
expect \n>
eof
sleep 300
intr
expect next PC: 00f800
expect \n>
send g f80056
expect g f80056\n
sleep 300
intr
expect next PC: 00f800
expect \n>
send q
exit 0
EOF
(cd "$work/run" && timeout -s KILL 120 "$pty_tool" "$work/script" "$work/out" "$tyx" -D -r "$debugger_rom" 2>"$work/err" >"$work/pty_result")
rc=$?
if [ "$rc" -eq 0 ] && [ "$(wc -c <"$work/run/dump.bin")" = 256 ] && printf '\022\064' | cmp -s - "$work/run/word.bin" &&
    [ ! -e "$work/planted-target" ] && [ ! -e "$work/run/far.bin" ] && [ ! -e "$work/run/wrap.bin" ]; then
    pass "debugger at a terminal: every command, Ctrl-C while running, in a listing and after Ctrl-D, q quits"
else
    fail "debugger at a terminal: every command, Ctrl-C while running, in a listing and after Ctrl-D, q quits" \
        "status $rc: $(cat "$work/pty_result")"
fi
rm -f "$work/run/dump.bin" "$work/run/word.bin" "$work/run/planted"

# End of input at the prompt: the machine runs on, the interrupt key opens
# the monitor again (which reads the end of input again and lets it run).
"$tyx" -D -r "$debugger_rom" </dev/null >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do
    [ "$(grep -c '^next PC: ' "$work/out" 2>/dev/null)" -ge 1 ] && break
    sleep 0.1
done
sleep 0.3
kill -INT "$pid"
for _ in $(seq 100); do
    [ "$(grep -c '^next PC: ' "$work/out" 2>/dev/null)" -ge 2 ] && break
    sleep 0.1
done
stops=$(grep -c '^next PC: ' "$work/out")
still_running=no
kill -0 "$pid" 2>/dev/null && still_running=yes
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [ "$stops" = 2 ] && [ "$still_running" = yes ] && grep -q "^next PC: 00f800[56]" "$work/out"; then
    pass "-D with end of input: the machine runs on and SIGINT opens the monitor again"
else
    fail "-D with end of input: the machine runs on and SIGINT opens the monitor again" \
        "monitor entered $stops times, expected 2; running: $still_running"
fi

echo "blackbox: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
