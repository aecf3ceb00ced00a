#!/usr/bin/env bash
# The playground's Run, timed as a student waits on it: for each example, a build with a fresh
# comment (nothing kept) beside the same two em++ commands run directly without the sandbox,
# interleaved; then a build of a kept page; then a class of 30 pressing Run at once.
# Usage: bench/playground.sh BUILD_DIR [rounds, default 3]   (BUILD_DIR has genv-playground)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
rounds=${2:-3}
work=$(mktemp -d)
chmod 755 "$work"
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
"$root/playground/toolchain.sh" "$work/toolchain"
mkdir -p "$work/page" "$work/data"
echo '<!doctype html>' >"$work/page/index.html"
"$build/playground/genv-playground" --listen 127.0.0.1:0 --data "$work/data" --page "$work/page" \
    --toolchain "$work/toolchain" --queue 64 --builds-per-minute 100000 >"$work/out" 2>/dev/null &
server=$!
for _ in $(seq 100); do url=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/out" || true); [ -n "$url" ] && break; sleep 0.1; done

ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Runs the request for SOURCE (a file) and prints the milliseconds it took.
run() {
    local t0
    t0=$(ms)
    python3 -c 'import json,sys; print(json.dumps({"source": open(sys.argv[1]).read()}))' "$1" |
        curl -s -H 'Expect:' -H 'Content-Type: application/json' --data-binary @- "$url/api/build" -o "$work/answer"
    grep -q '"ok":true' "$work/answer" || { echo "bench: the build failed: $(head -c 300 "$work/answer")" >&2; exit 1; }
    echo $(( $(ms) - t0 ))
}
# The recipe's commands in a folder of their own, without the sandbox: the peer.
direct() {
    local d=$work/direct t0
    rm -rf "$d"
    mkdir -p "$d"
    cp "$1" "$d/main.cpp"
    ln -sfn "$work/toolchain" "$d/toolchain"
    python3 -c '
import json, shlex, sys
r = json.load(open(sys.argv[1]))
for step in ("compile", "link"):
    print(" ".join(shlex.quote(w.replace("/toolchain", sys.argv[2])) for w in r[step]))
' "$work/toolchain/recipe.json" "$work/toolchain" >"$d/build.sh"
    t0=$(ms)
    (cd "$d" && NODE_PATH=/usr/share/nodejs EMCC_SKIP_SANITY_CHECK=1 sh -e build.sh >/dev/null 2>&1)
    echo $(( $(ms) - t0 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
p95() { sort -n | awk '{ v[NR] = $1 } END { i = int(NR * 0.95 + 0.999); print v[i < 1 ? 1 : i] }'; }

echo "| program | Run, a new source (ms, median of $rounds) | the same em++ commands without the sandbox (ms) | Run, a kept page (ms) |"
echo "|---|---|---|---|"
all=()
for f in "$root"/examples/*.cpp; do
    miss=() bare=() hit=()
    for r in $(seq "$rounds"); do
        { cat "$f"; echo "// round $r $RANDOM"; } >"$work/src.cpp"
        miss+=("$(run "$work/src.cpp")")
        bare+=("$(direct "$work/src.cpp")")
        hit+=("$(run "$work/src.cpp")")
    done
    all+=("${miss[@]}")
    echo "| $(basename "$f") | $(printf '%s\n' "${miss[@]}" | median) | $(printf '%s\n' "${bare[@]}" | median) | $(printf '%s\n' "${hit[@]}" | median) |"
done
echo
echo "Run with a new source, over all programs: median $(printf '%s\n' "${all[@]}" | median) ms, p95 $(printf '%s\n' "${all[@]}" | p95) ms"

# A class of 30 pressing Run within the same moment, each with a program of its own.
waits=()
t0=$(ms)
for i in $(seq 30); do
    { cat "$root/examples/01_hello.cpp"; echo "// student $i $RANDOM"; } >"$work/class-$i.cpp"
    (run "$work/class-$i.cpp" >"$work/wait-$i") &
done
wait
total=$(( $(ms) - t0 ))
for i in $(seq 30); do waits+=("$(cat "$work/wait-$i")"); done
echo "A class of 30 at once: each waits median $(printf '%s\n' "${waits[@]}" | median) ms, p95 $(printf '%s\n' "${waits[@]}" | p95) ms; all done in $total ms ($(awk -v t="$total" -v n="$(nproc)" 'BEGIN { printf "%.2f", 30 / (t / 1000) / n }') builds a second per core)"
