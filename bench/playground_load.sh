#!/usr/bin/env bash
# The playground's capacity, measured for sizing (bench/README.md, "The playground at a
# deadline"), with the load test's own driver (tests/playground/load_test.mjs) and the CPU of
# each kind of process (tests/playground/process_cpu.py), counted from the moment the class
# arrives, so that set-up (the model solution's grading) is left out:
#   builds     new programs only, all sent at once to one front end, built by one worker 1
#              and then 2 at a time (SQLite)
#   gradings   different hand-ins only, all at once, to 1 and then 2 workers grading one at
#              a time each (PostgreSQL)
#   kept       300 hand-ins whose grading is kept already: what a job costs besides grading,
#              on SQLite and on PostgreSQL, one worker
#   surge      the load test itself: 300 students, two front ends, 1 and then 2 workers
# Usage: bench/playground_load.sh BUILD_DIR [rounds, default 1]
# PostgreSQL writes every commit to disk here (postgres.sh --durable), as SQLite does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
rounds=${2:-1}
if [ -z "${GENV_TEST_POSTGRES_URL:-}" ]; then
    [ -z "${GENV_BENCH_IN_CLUSTER:-}" ] || { echo "bench: PostgreSQL is needed (Debian's postgresql)" >&2; exit 1; }
    exec env GENV_BENCH_IN_CLUSTER=1 "$root/tests/playground/postgres.sh" --durable "$0" "$@"
fi
. "$root/tests/playground/processes.sh"
"$root/playground/toolchain.sh" "$work/toolchain" >/dev/null
"$root/playground/page/build.sh" "$work/page" >/dev/null
cmake --install "$build" --prefix "$work/native" >/dev/null
export GENV_PLAYGROUND_TOOLCHAIN=$work/toolchain GENV_PLAYGROUND_PAGE=$work/page GENV_PLAYGROUND_NATIVE=$work/native
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

serial=0
# A fresh store: a PostgreSQL database of its own, or a data folder with SQLite.
store() {
    serial=$((serial + 1))
    data=$work/run$serial
    mkdir -p "$data"
    database=()
    if [ "$1" = postgresql ]; then
        psql "$GENV_TEST_POSTGRES" -qc "CREATE DATABASE bench$serial"
        database=(--database "${GENV_TEST_POSTGRES_URL/@\/postgres\?/@\/bench$serial?}")
    fi
}

# Runs the driver against the front ends started (FRONTS), measuring CPU from the class's
# arrival; leaves its figures in $work/NAME.json with the CPU added.
fronts=() roots=()
measure() {
    local name=$1
    shift
    rm -f "$work/$name.ready"
    node "$root/tests/playground/load_test.mjs" --examples "$root/examples" --salt "$name-$RANDOM" --label "$name" \
        --ready "$work/$name.ready" --json "$work/$name.json" "$@" "${fronts[@]}" >"$work/$name.txt" &
    local driver=$!
    while [ ! -e "$work/$name.ready" ] && kill -0 "$driver" 2>/dev/null; do sleep 0.05; done
    python3 "$root/tests/playground/process_cpu.py" "$work/$name.cpu" "${roots[@]}" &
    local sampler=$!
    local ok=0
    wait "$driver" || ok=$?
    kill -TERM "$sampler"
    wait "$sampler" || true
    stop_all
    fronts=() roots=()
    cat "$work/$name.txt" >&2
    [ "$ok" = 0 ] || { echo "bench: $name failed" >&2; exit 1; }
    node -e 'const fs = require("fs"); const [j, c] = process.argv.slice(1); const r = JSON.parse(fs.readFileSync(j));
        for (const line of fs.readFileSync(c, "utf8").trim().split("\n")) { const [n, s] = line.split(" "); r["cpu_" + n] = Number(s); }
        fs.writeFileSync(j, JSON.stringify(r));' "$work/$name.json" "$work/$name.cpu"
}
front() {
    start "$1" serve --listen 127.0.0.1:0 --behind-proxy --data "$data" --page "$GENV_PLAYGROUND_PAGE" \
        --toolchain "$GENV_PLAYGROUND_TOOLCHAIN" --native "$GENV_PLAYGROUND_NATIVE" --queue 200 "${database[@]}" "${@:2}"
    fronts+=("$(grep -o 'http://127.0.0.1:[0-9]*' "$work/$1.out")")
    roots+=("fronts=${pids[-1]}")
}
worker() {
    start "$1" worker --data "$data" --toolchain "$GENV_PLAYGROUND_TOOLCHAIN" --native "$GENV_PLAYGROUND_NATIVE" -j 1 \
        "${database[@]}" "${@:2}"
    roots+=("workers=${pids[-1]}")
}
database_root() { [ ${#database[@]} -eq 0 ] || roots+=("database=$postmaster"); }

for round in $(seq "$rounds"); do
    for j in 1 2; do
        store sqlite
        worker "b$round-$j-w" -j "$j"
        front "b$round-$j-f" -j "$j"
        measure "builds-$j-$round" --students 12 --builds 1 --submissions 0 --programs 1 --edits 12 --window 0
    done
    for w in 1 2; do
        store postgresql
        database_root
        for i in $(seq "$w"); do worker "g$round-$w-w$i"; done
        front "g$round-$w-f" -j 1
        measure "gradings-$w-$round" --students 12 --builds 0 --submissions 1 --edits 12 --window 0 --poll 200
    done
    for s in sqlite postgresql; do
        store "$s"
        database_root
        worker "k$round-$s-w"
        front "k$round-$s-f" -j 1
        measure "kept-$s-$round" --students 300 --builds 0 --submissions 1 --edits 1 --warm 1 --window 0
    done
done
echo "load after the parts: $(cut -d' ' -f1-3 /proc/loadavg)"
mkdir "$work/surge"
GENV_LOAD_JSON=$work/surge "$root/tests/playground/load.sh" "$build" >&2
echo "load after the surge: $(cut -d' ' -f1-3 /proc/loadavg)"

# The table: medians over the rounds.
node - "$work" "$rounds" <<'EOF'
const fs = require('fs');
const [work, rounds] = process.argv.slice(2);
const median = l => { const s = [...l].sort((a, b) => a - b); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const runs = name => Array.from({ length: Number(rounds) }, (_, i) => JSON.parse(fs.readFileSync(`${work}/${name}-${i + 1}.json`)));
const m = (name, f) => median(runs(name).map(f));
const d = (x, n = 2) => x.toFixed(n);
console.log('\n| what | figure |\n|---|---|');
for (const j of [1, 2]) {
  const n = 'builds-' + j;
  console.log(`| new builds, one front end building ${j} at a time: builds a second | ${d(m(n, r => r.builds / r.seconds), 3)} |`);
  console.log(`| ... its CPU a build (front end, HTTP included), s | ${d(m(n, r => r.cpu_fronts / r.builds))} |`);
}
for (const w of [1, 2]) {
  const n = 'gradings-' + w;
  console.log(`| new gradings, ${w} worker${w > 1 ? 's' : ''} grading one at a time: gradings a second | ${d(m(n, r => r.graded / r.seconds), 3)} |`);
  console.log(`| ... CPU a grading: workers, PostgreSQL, front end, s | ${d(m(n, r => r.cpu_workers / r.graded))}, ${d(m(n, r => r.cpu_database / r.graded), 3)}, ${d(m(n, r => r.cpu_fronts / r.graded), 3)} |`);
}
for (const s of ['sqlite', 'postgresql']) {
  const n = 'kept-' + s;
  console.log(`| a kept grading's job on ${s}, one worker: jobs a second | ${d(m(n, r => r.graded / r.seconds), 1)} |`);
  console.log(`| ... CPU a job, ms: worker, front end (polls included), PostgreSQL | ${d(m(n, r => 1000 * r.cpu_workers / r.graded), 1)}, ${d(m(n, r => 1000 * r.cpu_fronts / r.graded), 1)}, ${d(m(n, r => 1000 * (r.cpu_database || 0) / r.graded), 1)} |`);
  console.log(`| ... requests answered a second, all kinds | ${d(m(n, r => r.requests / r.seconds), 0)} |`);
}
for (const w of [1, 2]) {
  const r = JSON.parse(fs.readFileSync(`${work}/surge/${w}.json`));
  console.log(`| surge of 300, ${w} worker${w > 1 ? 's' : ''}: build wait p50, p95; hand-in to done p50, p95, s | ${d(r.build_p50, 3)}, ${d(r.build_p95, 1)}; ${d(r.grade_p50, 1)}, ${d(r.grade_p95, 1)} |`);
  console.log(`| ... whole run s, builds and gradings a second, requests a second | ${d(r.seconds, 1)}, ${d(r.builds_per_second, 1)}, ${d(r.gradings_per_second, 1)}, ${d(r.requests / r.seconds, 0)} |`);
  console.log(`| ... CPU, s: front ends, workers, PostgreSQL | ${r.cpu_fronts}, ${r.cpu_workers}, ${r.cpu_database} |`);
}
EOF
