#!/usr/bin/env bash
# The playground's Run, timed as a student waits on it (bench/playground_run.mjs): the
# toolchain as it is made now beside one without any lever and one with each lever alone,
# round by round in turn; a class of 30 on the toolchain as it is made now; then what the
# editor page and the first program's page weigh, compressed.
# Usage: bench/playground.sh BUILD_DIR [rounds, default 3]   (BUILD_DIR has genv-playground)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
rounds=${2:-3}
work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
"$root/playground/page/build.sh" "$work/page"
# genv installed natively, which the playground grades and makes thumbnails with.
cmake --install "$build" --prefix "$work/native" >/dev/null
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# name:levers; the last is the toolchain as playground/toolchain.sh makes it by default.
playgrounds=()
for t in none:none direct:direct header:header now:; do
    name=${t%%:*} levers=${t#*:}
    "$root/playground/toolchain.sh" ${levers:+--levers "$levers"} "$work/tc-$name" >/dev/null 2>&1
    mkdir -p "$work/data-$name"
    "$build/playground/genv-playground" --listen 127.0.0.1:0 --data "$work/data-$name" --page "$work/page" \
        --toolchain "$work/tc-$name" --native "$work/native" -j 2 --queue 64 --builds-per-minute 100000 >"$work/out-$name" 2>"$work/err-$name" &
    pids+=($!)
    url=
    for _ in $(seq 100); do
        url=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/out-$name" || true)
        [ -n "$url" ] && break
        sleep 0.1
    done
    [ -n "$url" ] || { echo "bench: the playground did not start:" >&2; cat "$work/err-$name" >&2; exit 1; }
    playgrounds+=("$name=$url")
done
GENV_NODE_MODULES=$("$root/tests/web/node_modules.sh") node "$root/bench/playground_run.mjs" "$rounds" "$root/examples" "${playgrounds[@]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Bytes as the playground sends them to a browser (which takes gzip), and gzip -9 of each.
url=${playgrounds[-1]#*=}
sent() { curl -s -o /dev/null -H 'Accept-Encoding: gzip, deflate, br' -w '%{size_download}' "$url$1"; }
gz() { gzip -9 -c "$1" | wc -c; }
echo
echo "| file | bytes | sent | gzip -9 |"
echo "|---|---|---|---|"
for f in index.html app.js app.css; do
    path=/assets/$f
    [ $f = index.html ] && path=/
    echo "| editor page: $f | $(wc -c <"$work/page/$f") | $(sent $path) | $(gz "$work/page/$f") |"
done
first=$(ls "$root"/examples/*.cpp | head -1)
# The first program's page as the playground serves it, built from its source as it is.
key=$(python3 -c 'import json, sys; print(json.dumps({"source": open(sys.argv[1]).read()}))' "$first" |
    curl -s -H 'Content-Type: application/json' --data-binary @- "$url/api/build" | grep -o '/run/[0-9a-f]*' | cut -d/ -f3)
for f in index.html index.js index.wasm; do
    curl -s -o "$work/$f" "$url/run/$key/$f"
    echo "| $(basename "$first" .cpp): $f | $(wc -c <"$work/$f") | $(sent "/run/$key/$f") | $(gz "$work/$f") |"
done
