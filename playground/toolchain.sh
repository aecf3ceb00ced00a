#!/usr/bin/env bash
# Makes DIR, what the playground's builds see at /toolchain: genv built for the web, the
# playground's frame script, and recipe.json, the compile and link commands of a page
# exactly as genv's own CMake package runs them (taken from a page project once), with the
# source, the object and the page as main.cpp, main.o and index.html in the build's folder.
# Every page links scripted input, which does nothing until the frame is given a script:
# the same page serves Run and Check.
# Usage: playground/toolchain.sh DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
prefix=$("$root/scripts/web" --genv)
cache=${GENV_CACHE:-$HOME/.cache/genv}
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
proj=$cache/web/playground-$( { echo "$prefix"; cat "$root/playground/toolchain.sh"; } | sha256sum | cut -c1-16)
if [ ! -f "$proj/recipe.json" ]; then
    rm -rf "$proj"
    mkdir -p "$proj/src"
    echo 'int main() {}' >"$proj/src/main.cpp"
    cat >"$proj/src/CMakeLists.txt" <<EOF_CMAKE
cmake_minimum_required(VERSION 3.16)
project(page CXX)
set(genv_DIR "$prefix/lib/cmake/genv")
set(GENV_PAGE_QUICK ON)
find_package(genv REQUIRED)
add_executable(main main.cpp)
target_link_libraries(main PRIVATE genv::genv genv::script)
genv_add_page(main)
EOF_CMAKE
    emcmake cmake -G Ninja -S "$proj/src" -B "$proj/build" -DCMAKE_BUILD_TYPE=Release >&2
    # The two commands as words, every path of the project or of genv made the sandbox's.
    ninja -C "$proj/build" -t commands main | python3 -c '
import json, shlex, sys
prefix, src, build = sys.argv[1:4]
def words(line):
    out = []
    for w in shlex.split(line):
        if w in ("&&", ":"):
            continue
        w = w.replace(src + "/main.cpp", "main.cpp").replace(build + "/main-title.js", "/toolchain/title.js")
        w = w.replace("CMakeFiles/main.dir/main.cpp.o.d", "main.d").replace("CMakeFiles/main.dir/main.cpp.o", "main.o")
        w = w.replace("web/main/index.html", "index.html").replace(prefix, "/toolchain")
        out.append(w)
    return out
lines = sys.stdin.read().splitlines()
compile_cmd = words(lines[0])
link_cmd = words(lines[1].split(" && cd ")[0])
link_cmd.append("--pre-js=/toolchain/frame.js")
json.dump({"compile": compile_cmd, "link": link_cmd}, sys.stdout, indent=1)
' "$prefix" "$proj/src" "$proj/build" >"$proj/recipe.json.new"
    cp "$proj/build/main-title.js" "$proj/title.js"
    mv "$proj/recipe.json.new" "$proj/recipe.json"
fi
rm -rf "$out"
mkdir -p "$out"
cp -r "$prefix/include" "$prefix/lib" "$prefix/share" "$out/"
cp "$proj/recipe.json" "$proj/title.js" "$out/"
cp "$root/playground/frame.js" "$out/"
