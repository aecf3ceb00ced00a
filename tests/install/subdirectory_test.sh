#!/usr/bin/env bash
# Builds a parent project that takes genv in with add_subdirectory, with BUILD_SHARED_LIBS
# on, and checks that it got genv's libraries alone (no tests, examples or demo, no GTest)
# and that its programs run headless.
# Usage: subdirectory_test.sh genv-source-dir consumer-dir
set -euo pipefail
src=$(realpath "$1")
consumer=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy
status=0
fail() { echo "FAIL $*" >&2; status=1; }

cmake -S "$src/tests/install/parent" -B "$work/build" -DGENV_DIR="$src" -DCONSUMER_DIR="$consumer" \
    -DBUILD_SHARED_LIBS=ON >"$work/configure.log" || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j2 >"$work/build.log" || { cat "$work/build.log" >&2; exit 1; }

for dir in tests examples; do
    [ ! -e "$work/build/genv/$dir" ] || fail "the parent's build has genv's $dir"
done
[ ! -e "$work/build/genv/demo" ] || fail "the parent's build has genv's demo"
! grep -qi '^GTest' "$work/build/CMakeCache.txt" || fail "the parent's build looked for GTest"
! grep -q 'format' <(cmake --build "$work/build" --target help) || fail "genv's format target reached the parent"

got=$(cd "$work" && "$work/build/hello") || fail "hello: exit status not 0"
[ "$got" = 'pen 14 20, text 24' ] || fail "hello printed: $got"
cp "$consumer/script.txt" "$work/script.txt"
got=$(cd "$work" && GENV_SCRIPT=script.txt "$work/build/echo") || fail "echo: exit status not 0"
[ "$got" = "$(cat "$consumer/echo.expected")" ] || fail "echo printed: $got"
[ -s "$work/shot.bmp" ] || fail "echo wrote no shot.bmp"
# The shared libraries are the ones the programs load.
listed=$(ldd "$work/build/echo")
for lib in libgenv.so libgenv_script.so; do
    grep -q "$lib" <<<"$listed" || fail "echo does not load $lib"
done
[ "$status" -eq 0 ] && echo "ok   add_subdirectory: the library alone, BUILD_SHARED_LIBS=ON"
exit $status
