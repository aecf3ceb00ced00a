#!/usr/bin/env bash
# The two SDL 1.2 runtimes the tests run on: the classic library and sdl12-compat (SDL 1.2's
# interface over SDL2). The machine's own SDL 1.2 is one of them (classic on Debian 12,
# sdl12-compat from Debian 13 on); the other is unpacked from Debian's archive into the
# cache, once: sdl12-compat from the machine's own release, classic from Debian 12's, the
# last release that has it. A library link that leads nowhere, or to the other runtime, is
# an error: the loader would quietly fall back on the machine's library, and the tests
# would run the same runtime twice.
# Usage: tests/sdl_runtime.sh system   the machine's runtime: classic or sdl12-compat
#        tests/sdl_runtime.sh other    the other runtime's name
#        tests/sdl_runtime.sh NAME     the folder with NAME's libSDL-1.2.so.0 (for
#                                      LD_LIBRARY_PATH; the machine's own folder for its own)
#        tests/sdl_runtime.sh check NAME DIR   whether DIR holds a NAME library that loads
# Cache: ${GENV_CACHE:-~/.cache/genv}/sdl-NAME-<recipe>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: tests/sdl_runtime.sh system|other|classic|sdl12-compat|check NAME DIR" >&2; exit 2; }
[ $# -eq 1 ] || [ $# -eq 3 -a "$1" = check ] || usage

# Which runtime a library file is: only sdl12-compat reads SDL12COMPAT_* settings.
flavour() { if grep -qa SDL12COMPAT_ "$1"; then echo sdl12-compat; else echo classic; fi; }

system_lib() {
    local lib
    lib=$(/sbin/ldconfig -p | sed -n 's/^\tlibSDL-1\.2\.so\.0 (libc6,x86-64) => //p' | head -n1)
    [ -n "$lib" ] || { echo "sdl_runtime: the machine has no libSDL-1.2.so.0 (libsdl1.2-dev missing?)" >&2; exit 1; }
    realpath -e "$lib"
}

# Checks that DIR's libSDL-1.2.so.0 is a real NAME library whose own libraries all load.
check() {
    local dir=$1 name=$2 lib missing
    lib=$(realpath -e "$dir/libSDL-1.2.so.0" 2>/dev/null) ||
        { echo "sdl_runtime: $dir/libSDL-1.2.so.0 leads nowhere ($(readlink "$dir/libSDL-1.2.so.0" || echo missing))" >&2; exit 1; }
    [ "$(flavour "$lib")" = "$name" ] ||
        { echo "sdl_runtime: $lib is not $name" >&2; exit 1; }
    missing=$(ldd "$lib" | grep 'not found' || true)
    [ -z "$missing" ] || { echo "sdl_runtime: $name needs libraries the machine lacks:" >&2; echo "$missing" >&2; exit 1; }
}

system=$(flavour "$(system_lib)")
case $1 in
check) check "$3" "$2"; exit 0 ;;
system) echo "$system"; exit 0 ;;
other) if [ "$system" = classic ]; then echo sdl12-compat; else echo classic; fi; exit 0 ;;
classic | sdl12-compat) name=$1 ;;
*) usage ;;
esac
if [ "$name" = "$system" ]; then
    dirname "$(system_lib)"
    exit 0
fi

# The other runtime: its package, from the archive that has it.
if [ "$name" = classic ]; then
    pkg=libsdl1.2debian
    fetch=("$root/scripts/apt-release" bookworm apt-get download "$pkg")
else
    pkg=libsdl1.2-compat
    fetch=(apt-get download "$pkg")
fi
recipe=$(cat "$0" "$root/scripts/apt-release" | sha256sum | cut -c1-12)
cache=$(realpath -m "${GENV_CACHE:-$HOME/.cache/genv}/sdl-$name-$recipe")
find_dir() { find "$cache/root" -name libSDL-1.2.so.0 -printf '%h\n' 2>/dev/null | head -n1 || true; }

dir=$(find_dir)
if [ -z "$dir" ]; then
    work=$cache.work.$$
    rm -rf "$work"
    mkdir -p "$work"
    # A machine whose package lists were never fetched knows no package yet.
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    (cd "$work" && { "${fetch[@]}" || { "${sudo[@]}" apt-get update -q && "${fetch[@]}"; }; }) >&2
    dpkg -x "$(ls "$work"/"$pkg"_*.deb | head -n1)" "$work/root"
    rm -rf "$cache"
    mv "$work" "$cache" 2>/dev/null || rm -rf "$work"   # another run may have won the race
    dir=$(find_dir)
fi
[ -n "$dir" ] || { echo "sdl_runtime: no libSDL-1.2.so.0 in $pkg" >&2; exit 1; }
check "$dir" "$name"
echo "$dir"
