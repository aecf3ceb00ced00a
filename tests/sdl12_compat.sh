#!/usr/bin/env bash
# Unpacks Debian's sdl12-compat runtime (SDL 1.2's interface over SDL2) into DIR, beside
# the classic SDL 1.2 that stays installed, and prints the folder with its libSDL-1.2.so.0
# for LD_LIBRARY_PATH. Downloads only once; needs libsdl2-2.0-0. `scripts/setup test`
# fetches it into the cache, so that the tests find it there.
# Usage: tests/sdl12_compat.sh [DIR]   (default: a folder in ${GENV_CACHE:-~/.cache/genv})
set -euo pipefail
recipe=$(sha256sum "$0" | cut -c1-12)
dir=$(realpath -m "${1:-${GENV_CACHE:-$HOME/.cache/genv}/sdl12-compat-$recipe}")
find_lib() { find "$dir/root" -name libSDL-1.2.so.0 -printf '%h\n' 2>/dev/null | head -n1 || true; }

lib=$(find_lib)
if [ -z "$lib" ]; then
    mkdir -p "$dir"
    # A machine whose package lists were never fetched knows no package yet.
    (cd "$dir" && { apt-get download libsdl1.2-compat || { apt-get update -q && apt-get download libsdl1.2-compat; }; }) >&2
    dpkg -x "$(ls "$dir"/libsdl1.2-compat_*.deb | head -n1)" "$dir/root"
    lib=$(find_lib)
fi
[ -n "$lib" ] || { echo "sdl12-compat: no libSDL-1.2.so.0 in the package" >&2; exit 1; }
echo "$lib"
