#!/usr/bin/env bash
# A short session with the demo on the X server at DISPLAY: waits for the window, moves
# the mouse inside it a few times, checks that the picture follows the mouse, presses
# Escape and expects exit status 0. Run it on a server of its own:
#   tests/e2e/run_xvfb.sh tests/demo_session.sh build/demo valgrind -q
# Extra environment (LD_LIBRARY_PATH for another SDL runtime) passes through to the demo.
set -uo pipefail

demo=$1
shift
dir=$(mktemp -d)
demo_pid=
cleanup() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() {
    echo "demo session: $*" >&2
    exit 1
}

[ -n "${DISPLAY:-}" ] || fail "no X server at DISPLAY"

"$@" "$demo" &
demo_pid=$!

# Valgrind starts slowly: allow a minute for the window to appear.
win=
for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --class '.*' 2>/dev/null | head -n1)
    [ -n "$win" ] && break
    kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended before its window appeared"
    sleep 0.1
done
[ -n "$win" ] || fail "no window in 60 s"

shot() { import -window "$win" "$dir/$1.png" 2>/dev/null || fail "cannot take a screenshot"; }
# The first moves are followed by a pause long enough for a slow (valgrind) redraw.
settle() { sleep "${DEMO_SETTLE:-1}"; }

xdotool mousemove --window "$win" 100 200; settle
xdotool mousemove --window "$win" 150 220; settle
shot left
xdotool mousemove --window "$win" 500 240
# The new picture may take a while under valgrind: look again for up to a minute.
changed=0
for _ in $(seq 120); do
    shot right
    changed=$(compare -metric AE "$dir/left.png" "$dir/right.png" null: 2>&1 | cut -d' ' -f1)
    [ "${changed:-0}" != 0 ] && break
    sleep 0.5
done
[ "${changed:-0}" != 0 ] || fail "the picture did not change when the mouse moved"
xdotool mousemove --window "$win" 320 300

xdotool key Escape
for _ in $(seq 600); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$demo_pid" 2>/dev/null && fail "the demo did not end on Escape"
wait "$demo_pid"
status=$?
demo_pid=
[ "$status" -eq 0 ] || fail "the demo ended with status $status"
echo "demo session passed ($changed pixels changed with the mouse)"
