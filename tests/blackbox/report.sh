# shellcheck shell=bash
# Sourced by the black-box scripts: the pass and fail lines and their
# counts. A failure shows the reasons given and the start of $work/out and
# $work/err.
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
