#!/usr/bin/env bash
# Builds genv with BUILD_SHARED_LIBS=ON and runs the install test on that build: programs
# linked with find_package and with pkg-config, scripted input included, on the shared
# libraries.
# Usage: install_shared_test.sh genv-source-dir consumer-dir
set -euo pipefail
src=$(realpath "$1")
consumer=$(realpath "$2")
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON -DGENV_BUILD_TESTS=OFF \
    -DGENV_BUILD_EXAMPLES=OFF -DGENV_BUILD_DEMO=OFF >"$build/configure.log" || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j2 >"$build/build.log" || { cat "$build/build.log" >&2; exit 1; }
"$(dirname "$0")/install_test.sh" "$build" "$consumer"
