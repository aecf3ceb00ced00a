# Sourced by the load test (load.sh) and its bench (bench/playground_load.sh), beside a
# throw-away cluster (postgres.sh): a scratch folder $work, playground processes started
# in the background and stopped at the end, and $postmaster, the cluster's first process,
# whose backends' CPU is the database's. Needs $build, the build with genv-playground.
work=$(mktemp -d)
chmod 755 "$work"
pids=()
stop_all() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

# The cluster's folder is named in its connection string.
cluster=$(sed -n 's/.*host=\([^ ]*\).*/\1/p' <<<"$GENV_TEST_POSTGRES")
postmaster=$(head -n 1 "$cluster/data/postmaster.pid")

# Starts a playground process NAME with the arguments after it; its first line names where
# it serves, or that it works.
start() {
    local name=$1
    shift
    "$build/playground/genv-playground" "$@" >"$work/$name.out" 2>"$work/$name.log" &
    pids+=($!)
    for _ in $(seq 300); do
        [ -s "$work/$name.out" ] && return 0
        sleep 0.1
    done
    cat "$work/$name.log" >&2
    echo "$(basename "$0"): $name did not start" >&2
    return 1
}
