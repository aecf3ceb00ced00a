#!/usr/bin/env bash
# Makes DIR, what the playground's builds see at /toolchain: genv built for the web, the
# playground's frame script, and build.sh, the commands that turn main.cpp into index.html,
# index.js and index.wasm in the build's folder. The commands are those genv's own CMake
# package runs for a page (taken from a page project once, every path made the sandbox's).
# `sh build.sh check` links scripted input as well, for Check: taken from the same project
# with genv::script linked. A Run's page goes without it, smaller and quicker to link.
# Usage: playground/toolchain.sh [--levers LIST] DIR
#   LIST  what makes a build quicker, comma-separated (default: direct,header):
#         direct  clang and wasm-ld called as em++ calls them, em++ only for what follows
#                 the link; a program that needs more of em++'s care is linked by em++
#         header  graphics.hpp and the standard headers it pulls, compiled once, for a
#                 program whose first line of code includes it
#         none    em++ for the compile and the link, as a page's project does
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
levers=direct,header
if [ "${1:-}" = --levers ]; then
    levers=$2
    shift 2
fi
[ $# -eq 1 ] || { sed -n '8,14p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
out=$1
prefix=$("$root/scripts/web" --genv)
cache=${GENV_CACHE:-$HOME/.cache/genv}
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
proj=$cache/web/playground-$( { echo "$prefix"; cat "$root/playground/toolchain.sh"; } | sha256sum | cut -c1-16)
if [ ! -f "$proj/commands.json" ]; then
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
target_link_libraries(main PRIVATE genv::genv)
if(PAGE_CHECK)
  target_link_libraries(main PRIVATE genv::script)
endif()
genv_add_page(main)
EOF_CMAKE
    # The project built twice: for Run, and for Check with scripted input linked.
    for kind in run check; do
        build=$proj/build-$kind
        check=OFF
        [ $kind = run ] || check=ON
        emcmake cmake -G Ninja -S "$proj/src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPAGE_CHECK=$check >&2
        ninja -C "$build" -t commands main >"$proj/ninja-$kind.txt"
        # What em++ itself runs for them: EMCC_VERBOSE prints each tool's command line.
        EMCC_VERBOSE=1 EMCC_SKIP_SANITY_CHECK=1 ninja -C "$build" main >"$proj/verbose-$kind.txt" 2>&1
    done
    # The commands as words, every path of the project or of genv made the sandbox's.
    python3 - "$prefix" "$proj" >"$proj/commands.json.new" <<'EOF_PY'
import json, shlex, sys
prefix, proj = sys.argv[1:3]
src = proj + "/src"
def words(line, build):
    out = []
    for w in shlex.split(line):
        if w in ("&&", ":"):
            continue
        w = w.replace(src + "/main.cpp", "main.cpp").replace(build + "/main-title.js", "/toolchain/title.js")
        w = w.replace(build + "/CMakeFiles/main.dir/main.cpp.o", "main.o")
        w = w.replace("CMakeFiles/main.dir/main.cpp.o.d", "main.d").replace("CMakeFiles/main.dir/main.cpp.o", "main.o")
        w = w.replace(build + "/web/main/index.wasm", "main.wasm").replace("web/main/index.wasm", "main.wasm")
        w = w.replace("web/main/index.html", "index.html").replace(prefix, "/toolchain")
        out.append(w)
    return out
def commands(kind):
    build = proj + "/build-" + kind
    lines = open(proj + "/ninja-" + kind + ".txt").read().splitlines()
    compile_cmd = words(lines[0], build)
    link_cmd = words(lines[1].split(" && cd ")[0], build) + ["--pre-js=/toolchain/frame.js"]
    # EMCC_VERBOSE's lines: ' "TOOL" ARGS'.
    verbose = open(proj + "/verbose-" + kind + ".txt").read().splitlines()
    tools = [words(l, build) for l in verbose if l.startswith(' "')]
    # None where this em++ says them otherwise: then builds go through em++ alone.
    clang = next((t for t in tools if "clang++" in t[0] and "-c" in t), None)
    wasm_ld = next((t for t in tools if "wasm-ld" in t[0]), None)
    # After the link em++ makes the page from the linked module, with the link's own settings.
    post_link = [w for w in link_cmd if w != "main.o" and not w.endswith(".a")]
    post_link += ["--post-link", "main.wasm", "-Wno-experimental"]
    return {"compile": compile_cmd, "link": link_cmd, "clang": clang, "wasm_ld": wasm_ld, "post_link": post_link}
c = {kind: commands(kind) for kind in ("run", "check")}
# Scripted input changes the link alone: one compile, and one compiled header, serve both.
for step in ("compile", "clang"):
    if c["run"][step] != c["check"][step]:
        sys.exit("the page project compiles differently with scripted input linked")
json.dump(c, sys.stdout, indent=1)
EOF_PY
    # Symbols for which em++ adds to the link what the library's JavaScript needs of them.
    # Empty where this em++ keeps no such list (another Emscripten): then builds go through em++.
    python3 -c 'import sys; sys.path.insert(0, "/usr/share/emscripten")
from tools import deps_info
print("\n".join(sorted(deps_info.get_deps_info())))' >"$proj/driver-symbols.txt" 2>/dev/null ||
        : >"$proj/driver-symbols.txt"
    cp "$proj/build-run/main-title.js" "$proj/title.js"
    mv "$proj/commands.json.new" "$proj/commands.json"
fi
rm -rf "$out"
mkdir -p "$out"
cp -r "$prefix/include" "$prefix/lib" "$prefix/share" "$out/"
cp "$proj/commands.json" "$proj/title.js" "$proj/driver-symbols.txt" "$out/"
cp "$root/playground/frame.js" "$out/"
# An em++ whose commands could not be read here builds as a page's project does, levers aside.
python3 -c 'import json, sys; c = json.load(open(sys.argv[1])); sys.exit(0 if all(k["clang"] and k["wasm_ld"] for k in c.values()) else 1)' \
    "$out/commands.json" && [ -s "$out/driver-symbols.txt" ] || levers=none
python3 - "$out" "$levers" >"$out/build.sh" <<'EOF_PY'
import json, shlex, sys
out, levers = sys.argv[1], sys.argv[2].split(",")
c = json.load(open(out + "/commands.json"))
line = lambda ws: " ".join(shlex.quote(w) for w in ws)
compile_cmd = c["run"]["clang"] if "direct" in levers else c["run"]["compile"]
print("# Builds main.cpp into index.html, index.js and index.wasm (playground/toolchain.sh made it);")
print("# with `check`, scripted input is linked as well.")
print("set -e")
if "header" in levers:
    # The compiled header stands for the program's first include only when nothing comes before it.
    print("first=$(sed -n '/^[[:space:]]*$/d; /^[[:space:]]*\\/\\//d; p; q' main.cpp)")
    print("if printf '%s\\n' \"$first\" | grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]graphics\\.hpp[>\"][[:space:]]*(//.*)?$'; then")
    print("    " + line(compile_cmd + ["-include-pch", "/toolchain/graphics.pch"]))
    print("else")
    print("    " + line(compile_cmd))
    print("fi")
else:
    print(line(compile_cmd))
def link(k, indent):
    if "direct" not in levers:
        print(indent + line(k["link"]))
        return
    nm = k["clang"][0].replace("clang++", "llvm-nm")
    # em++ adds to the link for some symbols (its list, driver-symbols.txt): such a program is linked by em++.
    print(indent + f"if {shlex.quote(nm)} -u --just-symbol-name main.o | grep -qxFf /toolchain/driver-symbols.txt; then")
    print(indent + "    " + line(k["link"]))
    print(indent + "else")
    print(indent + "    " + line(k["wasm_ld"]))
    print(indent + "    " + line(k["post_link"]))
    print(indent + "fi")
print('if [ "${1:-}" = check ]; then')
link(c["check"], "    ")
print("else")
link(c["run"], "    ")
print("fi")
EOF_PY
if [[ ,$levers, == *,header,* ]]; then
    # Compiled as the sandbox will see it, at /toolchain, with the compile's own words.
    python3 - "$out" "$levers" >"$out/header.sh" <<'EOF_PY'
import json, shlex, sys
out, levers = sys.argv[1], sys.argv[2].split(",")
c = json.load(open(out + "/commands.json"))["run"]
ws = c["clang"] if "direct" in levers else c["compile"]
skip = {"-MD": 0, "-MT": 1, "-MF": 1, "-o": 1, "-c": 1}
keep, i = [], 0
while i < len(ws):
    if ws[i] in skip:
        i += 1 + skip[ws[i]]
        continue
    keep.append(ws[i])
    i += 1
keep += ["-Xclang", "-fno-pch-timestamp", "-x", "c++-header", "/toolchain/include/graphics.hpp", "-o", "/toolchain/graphics.pch"]
print(" ".join(shlex.quote(w) for w in keep))
EOF_PY
    bwrap --ro-bind /usr /usr --symlink usr/lib /lib --symlink usr/lib64 /lib64 --symlink usr/bin /bin \
        --proc /proc --dev /dev --tmpfs /tmp --bind "$out" /toolchain --chdir /tmp \
        --setenv EMCC_SKIP_SANITY_CHECK 1 --setenv EM_FROZEN_CACHE 1 /bin/sh -e /toolchain/header.sh
    rm "$out/header.sh"
fi
