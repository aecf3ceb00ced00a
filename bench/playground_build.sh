#!/usr/bin/env bash
# A build as its client waits on it over HTTP (POST /api/build to its answer): a new source
# each time (nothing kept: a build) and the same once more (a kept page), on the playground of
# each BUILD_DIR named, in turn, round after round. Each runs with -j 2 in one process, or
# with ":split" as a front end and a worker apart around one data folder. Grading needs genv
# for this machine: it is installed from the first BUILD_DIR.
# Usage: bench/playground_build.sh ROUNDS NAME=BUILD_DIR[:split]...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
rounds=$1
shift
work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
"$root/playground/toolchain.sh" "$work/toolchain" >/dev/null 2>&1
"$root/playground/page/build.sh" "$work/page" >/dev/null 2>&1
first=${1#*=}
cmake --install "${first%%:*}" --prefix "$work/native" >/dev/null

# Starts a playground in the mode given (empty, serve or worker) on data folder $2; its
# address, when it serves, in $work/$3.url.
start() {
    local bin=$1 data=$2 name=$3 mode=$4
    mkdir -p "$data"
    "$bin" $mode --listen 127.0.0.1:0 --data "$data" --page "$work/page" --toolchain "$work/toolchain" \
        --native "$work/native" -j 2 --queue 64 --builds-per-minute 100000 >"$work/$name.out" 2>"$work/$name.log" &
    pids+=($!)
    [ "$mode" = worker ] && return
    for _ in $(seq 100); do
        grep -o 'http://127.0.0.1:[0-9]*' "$work/$name.out" >"$work/$name.url" 2>/dev/null && return
        sleep 0.1
    done
    echo "bench: the playground $name did not start" >&2
    exit 1
}

names=()
for given in "$@"; do
    name=${given%%=*} rest=${given#*=}
    dir=${rest%%:*} mode=${rest#"$dir"}
    bin=$(realpath "$dir")/playground/genv-playground
    if [ "$mode" = :split ]; then
        start "$bin" "$work/data-$name" "$name" serve
        start "$bin" "$work/data-$name" "$name-worker" worker
    else
        start "$bin" "$work/data-$name" "$name" ""
    fi
    names+=("$name")
done

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
source_of() { python3 -c 'import json, sys; print(json.dumps({"source": open(sys.argv[1]).read() + sys.argv[2]}))' "$@"; }
ask() { curl -s -o /dev/null -w '%{time_total}\n' -H 'Content-Type: application/json' --data-binary @"$2" "$1/api/build"; }
for r in $(seq "$rounds"); do
    for name in "${names[@]}"; do
        source_of "$root/examples/03_bouncing_ball.cpp" "// round $r $name $$ $(date +%s%N)" >"$work/request.json"
        ask "$(cat "$work/$name.url")" "$work/request.json" >>"$work/$name.miss"
        ask "$(cat "$work/$name.url")" "$work/request.json" >>"$work/$name.hit"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "| playground | a build, ms: median, min, max | a kept page, ms: median, min, max |"
echo "|---|---|---|"
for name in "${names[@]}"; do
    python3 - "$name" "$work/$name.miss" "$work/$name.hit" <<'EOF'
import statistics, sys
def figures(file):
    ms = [float(line) * 1000 for line in open(file)]
    return f"{statistics.median(ms):.0f}, {min(ms):.0f}, {max(ms):.0f}"
print(f"| {sys.argv[1]} | {figures(sys.argv[2])} | {figures(sys.argv[3])} |")
EOF
done
