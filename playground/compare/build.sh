#!/usr/bin/env bash
# Builds compare.js into OUT_DIR: Check's judge for the page, a worker with genv-grade's
# picture comparison, BMP reader and verdict compiled to WebAssembly (inside the file: the
# page's own files are served as scripts, styles and pictures only). Made once per recipe
# in the cache ($GENV_CACHE, default ~/.cache/genv), keyed by a hash of what it comes from.
# Usage: playground/compare/build.sh OUT_DIR
set -euo pipefail
[ $# -eq 1 ] || { sed -n '6p' "$0" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
cache=${GENV_CACHE:-$HOME/.cache/genv}
# Debian's emscripten runs its tools on the machine's Node, which may lack acorn.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
sources=(bmp/bmp_file.cpp tools/genv-compare/picture.cpp grading/verdict.cpp playground/compare/compare.cpp)
key=$( {
    cd "$root"
    cat "${sources[@]}" bmp/bmp_file.hpp tools/genv-compare/picture.hpp grading/verdict.hpp \
        script/script_protocol.hpp playground/compare/worker.js playground/compare/build.sh
    cat "$(dirname "$(readlink -f "$(command -v em++)")")/emscripten-version.txt" 2>/dev/null || em++ --version | sed -n 1p
} | sha256sum | cut -c1-16)
made=$cache/web/compare-$key
if [ ! -f "$made/compare.js" ]; then
    rm -rf "$made"
    mkdir -p "$made"
    (
        cd "$root"
        em++ -std=c++17 -O2 -Wall -Wextra -Werror -Ibmp -Itools/genv-compare -Igrading -Iscript "${sources[@]}" \
            -sENVIRONMENT=worker -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sFILESYSTEM=0 \
            -sEXPORTED_FUNCTIONS=_malloc,_free -sEXPORTED_RUNTIME_METHODS=UTF8ToString --post-js playground/compare/worker.js -o "$made/compare.part.js"
    )
    mv "$made/compare.part.js" "$made/compare.js"
fi
mkdir -p "$out"
cp "$made/compare.js" "$out/compare.js"
