#!/bin/bash
# Installs what is missing, builds tyx twice (build/ optimised, build-asan/
# with AddressSanitizer and UndefinedBehaviorSanitizer) and runs the tests of
# both with ctest: the unit tests and the black-box test, which runs that
# build's tyx binary under an Xvfb server of its own. Exit status 0 only when
# everything passed.
set -u
cd "$(dirname "${BASH_SOURCE[0]}")" || exit 1
. scripts/packages.sh

ensure_packages cmake ninja-build g++ libx11-dev libxext-dev libxtst-dev libgtest-dev xvfb \
    binutils-m68k-linux-gnu qemu-user gcc-m68k-linux-gnu gzip bzip2 unzip zip lhasa perl

jobs=$(nproc 2>/dev/null || echo 4)
status=0
step() {
    echo "=== $*"
    "$@" || { status=1; echo "=== failed: $*"; }
}

build() {
    local dir=$1
    shift
    cmake -G Ninja -S . -B "$dir" -DTYX_TESTS=ON "$@" >/dev/null && ninja -C "$dir"
}

if ! build build -DCMAKE_BUILD_TYPE=Release -DTYX_SANITIZE=OFF; then
    echo "=== build/ failed to build"
    exit 1
fi
if ! build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTYX_SANITIZE=ON; then
    echo "=== build-asan/ failed to build"
    exit 1
fi

step ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
step ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600
# CTest gives every test a process of its own; one run of the whole unit-test
# binary in a single process, in an order shuffled by a fixed seed, shows
# tests that depend on what an earlier test left behind. TYX_SHUFFLE_SEED
# replays another order.
shuffle_seed=${TYX_SHUFFLE_SEED:-20230}
echo "=== unit tests in one process, shuffled with seed $shuffle_seed"
step build/tyx_tests --gtest_shuffle --gtest_random_seed="$shuffle_seed" --gtest_brief=1
step build/cpu_bench --short
step build/frame_bench --short
step build/floppy_bench --short
step build/fs_bench --short
step build/card_bench --short

if [ "$status" -eq 0 ]; then
    echo "=== all tests passed"
else
    echo "=== some tests failed"
fi
exit "$status"
