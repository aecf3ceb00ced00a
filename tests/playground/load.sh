#!/usr/bin/env bash
# A deadline surge on the playground (tests/playground/load_test.mjs): a class on PostgreSQL
# through two front ends (`serve`) sharing the database, first with one worker, then with two,
# each worker building or grading one job at a time. At most 2 builds wait in the queue
# besides those being built (--queue 2), so that the first of the surge are answered busy and
# come back. Each
# configuration starts empty: a database and data folders of its own, so nothing is built or
# graded before it. Prints each one's waits and throughput, and the CPU each kind of process
# spent from the class's arrival, PostgreSQL's own among them (tests/playground/process_cpu.py).
# Runs beside a throw-away cluster, with what tests/playground/run.sh made:
#   tests/playground/postgres.sh tests/playground/load.sh BUILD_DIR [STUDENTS] [WORKERS...]
# (300 students, then 1 and 2 workers, by default). GENV_LOAD_JSON=DIR keeps each
# configuration's figures there as WORKERS.json (the bench reads them).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
shift
students=${1:-300}
[ $# -eq 0 ] || shift
configurations=("$@")
[ ${#configurations[@]} -gt 0 ] || configurations=(1 2)
if [ -z "${GENV_TEST_POSTGRES_URL:-}" ]; then
    echo "load.sh: no PostgreSQL (tests/playground/postgres.sh said why): the load test is skipped" >&2
    exit 0
fi
for v in GENV_PLAYGROUND_TOOLCHAIN GENV_PLAYGROUND_PAGE GENV_PLAYGROUND_NATIVE; do
    [ -n "${!v:-}" ] || { echo "load.sh: $v is not set (tests/playground/run.sh sets it)" >&2; exit 2; }
done
. "$root/tests/playground/processes.sh"

status=0
for workers in "${configurations[@]}"; do
    db=load_${workers}w
    psql "$GENV_TEST_POSTGRES" -qc "CREATE DATABASE $db"
    url=${GENV_TEST_POSTGRES_URL/@\/postgres\?/@\/$db?}
    mkdir "$work/$db"
    load_before=$(cut -d' ' -f1 /proc/loadavg)
    fronts=() roots=("database=$postmaster")
    for w in $(seq "$workers"); do
        start "$db-worker$w" worker --database "$url" --data "$work/$db/worker$w" \
            --toolchain "$GENV_PLAYGROUND_TOOLCHAIN" --native "$GENV_PLAYGROUND_NATIVE" -j 1
        roots+=("workers=${pids[-1]}")
    done
    for f in 1 2; do
        start "$db-front$f" serve --listen 127.0.0.1:0 --behind-proxy --database "$url" --data "$work/$db/front$f" \
            --page "$GENV_PLAYGROUND_PAGE" --toolchain "$GENV_PLAYGROUND_TOOLCHAIN" --native "$GENV_PLAYGROUND_NATIVE" \
            --queue 2
        roots+=("fronts=${pids[-1]}")
        fronts+=("$(grep -o 'http://127.0.0.1:[0-9]*' "$work/$db-front$f.out")")
    done
    label="$workers worker$([ "$workers" = 1 ] || echo s), 2 front ends, PostgreSQL"
    node "$root/tests/playground/load_test.mjs" --examples "$root/examples" --students "$students" --salt "$db" \
        --label "$label" --json "$work/$db.json" --ready "$work/$db.ready" "${fronts[@]}" &
    driver=$!
    pids+=("$driver")
    # CPU from the class's arrival: the model solution's grading and start-up left out.
    while [ ! -e "$work/$db.ready" ] && kill -0 "$driver" 2>/dev/null; do sleep 0.05; done
    python3 "$root/tests/playground/process_cpu.py" "$work/$db.cpu" "${roots[@]}" &
    sampler=$!
    pids+=("$sampler")
    wait "$driver" || status=1
    kill -TERM "$sampler"
    wait "$sampler" || true
    cpu() { awk -v n="$1" '$1 == n { print $2 }' "$work/$db.cpu"; }
    echo "  CPU: front ends $(cpu fronts) s, workers $(cpu workers) s, PostgreSQL $(cpu database) s;" \
        "load average $load_before before, $(cut -d' ' -f1 /proc/loadavg) after ($(nproc) cores)"
    stop_all
    if [ -n "${GENV_LOAD_JSON:-}" ]; then
        node -e 'const [f, o, ...c] = process.argv.slice(1); const j = JSON.parse(require("fs").readFileSync(f));
            [j.cpu_fronts, j.cpu_workers, j.cpu_database] = c.map(Number); require("fs").writeFileSync(o, JSON.stringify(j, null, 1));' \
            "$work/$db.json" "$GENV_LOAD_JSON/$workers.json" "$(cpu fronts)" "$(cpu workers)" "$(cpu database)"
    fi
    if [ "$status" != 0 ]; then
        for f in "$work/$db"-*.log; do
            echo "---- the end of $(basename "$f")" >&2
            grep -v ' 200$' "$f" | tail -n 15 >&2 || true
        done
        break
    fi
done
exit "$status"
