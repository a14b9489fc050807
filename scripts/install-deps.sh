#!/usr/bin/env bash
# Installs whatever of the package lists is missing. Quiet when everything is there already.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages() { grep -vE '^\s*(#|$)' "$1"; }

case "$(uname -s)" in
Linux)
    command -v dpkg-query >/dev/null || { echo "install-deps: only Debian/Ubuntu are supported on Linux" >&2; exit 1; }
    missing=()
    while read -r pkg; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done < <(packages "$here/deps-debian.txt")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "install-deps: installing ${missing[*]}"
        sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
    ;;
Darwin)
    command -v brew >/dev/null || { echo "install-deps: Homebrew is required on macOS" >&2; exit 1; }
    while read -r formula; do
        brew list --formula "$formula" >/dev/null 2>&1 || brew install "$formula"
    done < <(packages "$here/deps-brew.txt")
    ;;
*)
    echo "install-deps: unsupported system $(uname -s)" >&2
    exit 1
    ;;
esac
