#!/usr/bin/env bash
# The playground's tests: its store on SQLite and PostgreSQL (playground_store_test), its
# server over HTTP (playground_server_test; its classes and its front ends and workers apart
# also with the store in PostgreSQL), a deadline's surge, a class of 300 through two front
# ends on PostgreSQL with one worker and then two (load.sh), then its page in headless
# Chromium against a real server (page_test.mjs), an assignment from start to end there
# (assignment_test.mjs) and Check on that page against genv-grade from BUILD_DIR
# (check_test.mjs). Makes the toolchain for web builds and the page first; everything is
# cached but the server's data, which is made afresh.
# Usage: tests/playground/run.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
"$root/scripts/setup" playground test
work=$(mktemp -d)
chmod 755 "$work"
server=
cleanup() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$root/playground/toolchain.sh" "$work/toolchain"
"$root/playground/page/build.sh" "$work/page"
# genv for this machine, which grading and thumbnails build against.
cmake --install "$build" --prefix "$work/native" >/dev/null
export GENV_PLAYGROUND_TOOLCHAIN=$work/toolchain GENV_PLAYGROUND_PAGE=$work/page GENV_PLAYGROUND_NATIVE=$work/native
# The store on SQLite and on PostgreSQL, then the server, each beside a throw-away cluster.
"$root/tests/playground/postgres.sh" "$build/tests/playground/playground_store_test"
"$root/tests/playground/postgres.sh" "$build/tests/playground/playground_server_test"
# Classes, their grading and a restart, and front ends and workers apart, once more with the
# server's store in PostgreSQL.
"$root/tests/playground/postgres.sh" bash -c \
    '[ -z "${GENV_TEST_POSTGRES_URL:-}" ] || GENV_TEST_PLAYGROUND_DATABASE=$GENV_TEST_POSTGRES_URL exec "$@"' _ \
    "$build/tests/playground/playground_server_test" --gtest_filter='Classes*:PlaygroundWorkers*'
# A deadline's surge: every request answered, every hand-in graded once and rightly.
"$root/tests/playground/postgres.sh" "$root/tests/playground/load.sh" "$build"

# The page, on a server of its own with the examples.
mkdir "$work/data"
"$build/playground/genv-playground" --listen 127.0.0.1:0 --data "$work/data" --page "$work/page" \
    --toolchain "$work/toolchain" --native "$work/native" --examples "$root/examples" --examples "$root/demo" >"$work/server.out" 2>"$work/server.log" &
server=$!
url=
for _ in $(seq 100); do
    url=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/server.out" || true)
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { cat "$work/server.log" >&2; echo "the playground did not start" >&2; exit 1; }
modules=$("$root/tests/web/node_modules.sh")
GENV_NODE_MODULES=$modules node "$root/tests/playground/page_test.mjs" "$url"
GENV_NODE_MODULES=$modules node "$root/tests/playground/assignment_test.mjs" "$url"
GENV_NODE_MODULES=$modules node "$root/tests/playground/check_test.mjs" "$url" "$build"
