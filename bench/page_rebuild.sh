#!/usr/bin/env bash
# A page rebuilt after a change to its one source file, beside the native build of the same
# file. The demo is copied to a scratch folder and built once each way; then, round after
# round, a line of its source changes and both are built again, one after the other: the
# page with scripts/web (as a student builds it; --release once more at the end), the
# native program with g++ as the manual shows. Prints the medians and the worst, in seconds.
# Usage: bench/page_rebuild.sh NATIVE_BUILD [ROUNDS, default 5]   (scripts/bench runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { sed -n '7p' "$0" >&2; exit 2; }
native=$(realpath "$1")
rounds=${2:-5}
lib=$(find "$native" -maxdepth 2 -name libgenv.a | head -n1)
[ -n "$lib" ] || { echo "page_rebuild: no libgenv.a in $native" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$root/demo/main.cpp" "$root/demo/sector.hpp" "$dir/"
# Each build must really link again: a page or program left as it was is an error.
page() {
    local before
    before=$(stat -c %Y.%y "$dir/page/index.wasm" 2>/dev/null || true)
    "$root/scripts/web" "$@" -o "$dir/page" "$dir/main.cpp" >/dev/null 2>&1
    [ "$(stat -c %Y.%y "$dir/page/index.wasm")" != "$before" ] || { echo "page_rebuild: the page was not rebuilt" >&2; exit 1; }
}
gxx() {
    rm -f "$dir/demo"
    g++ -std=c++17 -O2 "$dir/main.cpp" -o "$dir/demo" -I"$root/include" "$lib" $(pkg-config --libs sdl SDL_ttf)
}
seconds() {
    local start=$EPOCHREALTIME
    "$@"
    echo "$EPOCHREALTIME - $start" | bc
}
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f | %.1f", v[int((NR + 1) / 2)], v[NR] }'; }

page
gxx
web=() gcc=()
for i in $(seq "$rounds"); do
    echo "// round $i" >>"$dir/main.cpp"
    web+=("$(seconds page)")
    gcc+=("$(seconds gxx)")
done
echo "// release" >>"$dir/main.cpp"
release=$(seconds page --release)

echo "| a changed source rebuilt, s | median | worst of $rounds |"
echo "|---|---|---|"
echo "| page, scripts/web | $(printf '%s\n' "${web[@]}" | stats) |"
echo "| native, g++ | $(printf '%s\n' "${gcc[@]}" | stats) |"
printf '| page, scripts/web --release (once) | %.1f | |\n' "$release"
