#!/usr/bin/env bash
# Browser tests: the demo, every example and a probe program built as pages on the web copy
# of genv (scripts/web), opened in Debian's headless Chromium and checked against what the
# native build draws; first, that a program outside genv's tree gets its page beside it.
# Pages and playwright-core are kept in the cache ($GENV_CACHE, default ~/.cache/genv), keyed
# by hashes of what they come from. Screenshots of the pages are left in NATIVE_BUILD/web-shots.
# Usage: tests/web/run.sh NATIVE_BUILD [TEST_NAME...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] || { sed -n '7p' "$0" >&2; exit 2; }
native=$(realpath "$1")
shift
cache=${GENV_CACHE:-$HOME/.cache/genv}

cmake --build "$native" --target page_probe demo_scripted >/dev/null
prefix=$("$root/scripts/web" --genv)
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

modules=$("$root/tests/web/node_modules.sh")

# The pages, once per recipe; the demo through scripts/web, as a student would make it.
key=$( {
    echo "$prefix"
    cd "$root" && cat tests/web/pages/CMakeLists.txt tests/web/page_probe.cpp demo/main.cpp examples/CMakeLists.txt examples/*.cpp
} | sha256sum | cut -c1-16)
pages=$cache/web/test-pages-$key
if [ ! -f "$pages/.built" ]; then
    rm -rf "$pages"
    emcmake cmake -S "$root/tests/web/pages" -B "$pages" -Dgenv_DIR="$prefix/lib/cmake/genv" \
        -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build "$pages" -j2 >&2
    "$root/scripts/web" -o "$pages/web/demo" "$root/demo/main.cpp" >/dev/null
    touch "$pages/.built"
fi

# A program outside genv's tree gets its page beside it, and scripts/web says where.
student=$(realpath -m "$cache/web/student")
rm -rf "$student"
mkdir -p "$student"
cp "$root/examples/01_hello.cpp" "$student/hello.cpp"
page=$(cd "$student" && "$root/scripts/web" hello.cpp 2>"$student/log") || { cat "$student/log" >&2; exit 1; }
if [ "$page" != "$student/web/hello/index.html" ] || [ ! -f "$page" ] || ! grep -qF "Page: $page" "$student/log"; then
    echo "FAIL scripts/web put the page of $student/hello.cpp at '$page'" >&2
    exit 1
fi
echo "ok   scripts/web puts a page beside a program outside genv's tree"

shots=$native/web-shots
rm -rf "$shots"
mkdir -p "$shots"
# The pages blend text as the classic library does; sdl12-compat's SDL2 rounds blended
# text a step apart in places. So the native pictures come from classic SDL 1.2, also
# where the machine's own is sdl12-compat.
classic=$("$root/tests/sdl_runtime.sh" classic)
LD_LIBRARY_PATH="$classic${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" GENV_SDL_RUNTIME=classic \
    GENV_NODE_MODULES=$modules node "$root/tests/web/browser_test.mjs" "$pages/web" "$native" "$shots" "$@"
