#!/bin/bash
# Installs what is missing, builds tyx (in build/) and starts it with the
# given options, on its defaults when none are given. Without an X display
# it starts a virtual one with xvfb-run.
set -eu
cd "$(dirname "${BASH_SOURCE[0]}")"
. scripts/packages.sh

packages=(cmake ninja-build g++ libx11-dev libxext-dev)
if [ -z "${DISPLAY:-}" ]; then
    packages+=(xvfb xauth)
fi
ensure_packages "${packages[@]}"

cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=Release -DTYX_TESTS=OFF >/dev/null
ninja -C build tyx

if [ -z "${DISPLAY:-}" ]; then
    echo "tyx: no X display is set; starting tyx on a virtual one (xvfb-run)." >&2
    exec xvfb-run -a -s "-screen 0 1024x768x24" build/tyx "$@"
fi
exec build/tyx "$@"
