#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL cluster (Debian's postgresql), listening only
# on a Unix socket in a folder of its own, stopped and deleted when the command ends. The
# command finds it in GENV_TEST_POSTGRES, a libpq connection string for its superuser (and
# GENV_TEST_POSTGRES_URL, the same as a postgresql:// URL), and can stop and start it again
# with the commands in GENV_TEST_POSTGRES_STOP and _START.
# PostgreSQL refuses to run as root: as root, the cluster runs as the user postgres (nobody
# where there is none), which owns its folder.
# Without PostgreSQL the command runs without it, saying so; where GENV_TEST_CONFINE=required
# (CI), that is a failure instead.
# Usage: tests/playground/postgres.sh [--durable] COMMAND [ARG]...
#   --durable  every commit on disk before it is answered, as on a real server (the bench);
#              the tests go without, which is faster
set -euo pipefail
durable=off
if [ "${1:-}" = --durable ]; then
    durable=on
    shift
fi
[ $# -ge 1 ] || { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    if [ "${GENV_TEST_CONFINE:-}" = required ]; then
        echo "postgres.sh: PostgreSQL is not installed (Debian's postgresql), and GENV_TEST_CONFINE=required" >&2
        exit 1
    fi
    echo "postgres.sh: PostgreSQL is not installed (Debian's postgresql): its half of the tests is skipped" >&2
    exec "$@"
fi

dir=$(mktemp -d)
as=()
if [ "$(id -u)" = 0 ]; then
    user=postgres
    getent passwd postgres >/dev/null || user=nobody
    chown "$user" "$dir"
    as=(runuser -u "$user" --)
fi
ctl=("${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60)
cleanup() {
    "${ctl[@]}" stop -m immediate >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT

"${as[@]}" "$bin/initdb" -D "$dir/data" -U genv -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$dir'
fsync = $durable
full_page_writes = $durable
EOF
"${ctl[@]}" start >/dev/null || { cat "$dir/log" >&2; echo "postgres.sh: the cluster did not start" >&2; exit 1; }

export GENV_TEST_POSTGRES="host=$dir port=5432 user=genv dbname=postgres"
export GENV_TEST_POSTGRES_URL="postgresql://genv@/postgres?host=$dir&port=5432"
GENV_TEST_POSTGRES_STOP=$(printf '%q ' "${ctl[@]}" stop -m fast)
GENV_TEST_POSTGRES_START=$(printf '%q ' "${ctl[@]}" start)
export GENV_TEST_POSTGRES_STOP GENV_TEST_POSTGRES_START
status=0
"$@" || status=$?
exit "$status"
