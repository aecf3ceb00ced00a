#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds two small programs against that
# copy, out of the source tree: with CMake's find_package and with pkg-config and g++.
# Runs them headless and checks what they print.
# A shared build's programs must run on the installed shared libraries.
# Usage: install_test.sh build-dir consumer-dir [extra compiler and linker flags]
set -euo pipefail
build=$1
consumer=$2
extra=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy

cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The licence and the notices go with the library.
for f in LICENSE third-party-notices.txt; do
    [ -s "$work/prefix/share/doc/genv/$f" ] || { echo "FAIL install: share/doc/genv/$f missing" >&2; exit 1; }
done

# The libraries as built: shared ones must be the ones the programs load.
lib=$(find "$work/prefix" -name libgenv.so | head -1)
shared=
if [ -n "$lib" ]; then
    shared=1
    libdir=$(dirname "$lib")
    export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
fi

cp "$consumer/script.txt" "$work/script.txt"
expect_hello='pen 14 20, text 24'
expect_echo=$(cat "$consumer/echo.expected")
status=0
# loads PROGRAM LIBRARY...: a shared build's program loads these of genv's libraries from the prefix.
loads() {
    [ -n "$shared" ] || return 0
    local program=$1 lib listed
    shift
    # Read all of ldd's output first: grep -q leaving early would kill ldd with SIGPIPE.
    listed=$(ldd "$program")
    for lib in "$@"; do
        if ! grep -q "$libdir/$lib" <<<"$listed"; then
            echo "FAIL $(basename "$program"): does not load $lib from the prefix" >&2
            status=1
        fi
    done
}
check() {   # name, expected output, command...
    local name=$1 want=$2
    shift 2
    local got
    if ! got=$(cd "$work" && "$@"); then
        echo "FAIL $name: exit status not 0" >&2
        status=1
    elif [ "$got" != "$want" ]; then
        printf 'FAIL %s: printed\n%s\nexpected\n%s\n' "$name" "$got" "$want" >&2
        status=1
    else
        echo "ok   $name"
    fi
}

# CMake: find_package(genv) with the prefix on CMAKE_PREFIX_PATH.
cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check "find_package hello" "$expect_hello" "$work/cmake-build/hello"
check "find_package script" "$expect_echo" env GENV_SCRIPT=script.txt "$work/cmake-build/echo"
loads "$work/cmake-build/hello" libgenv.so
loads "$work/cmake-build/echo" libgenv.so libgenv_script.so

# pkg-config: a plain g++ command line.
pc_path=$(dirname "$(find "$work/prefix" -name genv.pc)")
export PKG_CONFIG_PATH=$pc_path
# shellcheck disable=SC2046,SC2086
g++ -std=c++17 $extra "$consumer/hello.cpp" -o "$work/hello-pc" $(pkg-config --cflags --libs genv)
# shellcheck disable=SC2046,SC2086
g++ -std=c++17 $extra "$consumer/echo.cpp" -o "$work/echo-pc" $(pkg-config --cflags --libs genv-script)
check "pkg-config hello" "$expect_hello" "$work/hello-pc"
check "pkg-config script" "$expect_echo" env GENV_SCRIPT=script.txt "$work/echo-pc"
loads "$work/hello-pc" libgenv.so
loads "$work/echo-pc" libgenv.so libgenv_script.so

for f in hello.bmp shot.bmp; do
    [ -s "$work/$f" ] || { echo "FAIL $f was not written" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "ok   installed ${shared:+shared }libraries"
exit $status
