#!/usr/bin/env bash
# tests/sdl_runtime.sh must refuse a runtime folder whose libSDL-1.2.so.0 leads nowhere or
# to the machine's own runtime, as Debian 13's transitional libsdl1.2-compat does once
# unpacked: the loader would quietly run the machine's library again.
# Usage: sdl_runtime_test.sh SOURCE_DIR
set -uo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
system=$("$src/tests/sdl_runtime.sh" system) || { echo "FAIL: no system runtime"; exit 1; }
other=$("$src/tests/sdl_runtime.sh" other)
own=$("$src/tests/sdl_runtime.sh" "$system")/libSDL-1.2.so.0

# Each case: what a runtime folder's libSDL-1.2.so.0 is, and the refusal expected.
while IFS='|' read -r what target expect; do
    ln -sfn "$target" "$tmp/libSDL-1.2.so.0"
    out=$("$src/tests/sdl_runtime.sh" check "$other" "$tmp" 2>&1)
    status=$?
    if [ $status -eq 0 ] || [[ $out != *"$expect"* ]]; then
        echo "FAIL: $what: status $status, said: $out"
        fails=$((fails + 1))
    else
        echo "ok: $what refused ($out)"
    fi
done <<CASES
a relative link that dangles|../libSDL-1.2.so.0|leads nowhere
a link to the machine's own $system library|$own|is not $other
CASES
exit $((fails > 0))
