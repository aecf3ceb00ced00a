#!/usr/bin/env bash
# Runs a command on a virtual X server of its own: starts Xvfb on a free display, runs the
# command with DISPLAY set, stops the server and returns the command's status.
# Usage: run_xvfb.sh command [args ...]
set -uo pipefail

dir=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

# -displayfd: the server picks a free display itself and writes its number once it listens.
# -noreset: the server keeps its state (key map) when a program disconnects.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!

for _ in $(seq 100); do
    grep -q '^[0-9]' "$dir/display" 2>/dev/null && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
display=$(head -n1 "$dir/display")
if [ -z "$display" ]; then
    echo "Xvfb gave no display number in 10 s" >&2
    exit 1
fi

DISPLAY=":$display" "$@"
