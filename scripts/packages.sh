# shellcheck shell=bash
# Sourced by run.sh and test.sh: installs the Debian packages that are
# missing. As root it runs apt-get (once "apt-get update", then "apt-get
# install -y", never reading standard input, its output on standard error);
# as another user it prints the one command to run and stops.
ensure_packages() {
    local missing=() pkg
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "tyx: not a Debian system; make sure these are installed: $*" >&2
        return 0
    fi
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
            missing+=("$pkg")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "tyx: missing packages. Run as root, then try again:" >&2
        echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "tyx: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update </dev/null >&2 || exit 1
    apt-get install -y --no-install-recommends "${missing[@]}" </dev/null >&2 || exit 1
}
