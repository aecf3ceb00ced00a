#!/usr/bin/env bash
# Records a real session of the paint example on this X server (run it under run_xvfb.sh),
# played with xdotool, then runs the recording headless and checks that the shot it takes
# is what the real window showed when the shot key was pressed.
# Usage: record_test.sh paint-linked-with-genv-script genv-compare
set -euo pipefail
paint=$1
compare=$2
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
status=0
fail() { echo "FAIL $*" >&2; status=1; }

GENV_RECORD=recorded.txt "$paint" &
pid=$!
# A loaded machine may take its time to open the window.
wid=$(timeout 30 xdotool search --sync --name '^Paint' | head -n1)
[ -n "$wid" ] || { echo "FAIL the paint window did not open" >&2; exit 1; }
# Gives SDL time to take events before the first one; the pointer stays inside the window.
sleep 0.5
xdotool mousemove --window "$wid" 50 50
sleep 0.2
xdotool key r
xdotool mousedown 1
sleep 0.1
xdotool mousemove --window "$wid" 150 60
sleep 0.1
xdotool mousemove --window "$wid" 150 120
sleep 0.1
xdotool mouseup 1
# What the window shows once the stroke's end is drawn, as X has it; then the shot key,
# then Escape ends the program.
for _ in $(seq 50); do
    sleep 0.1
    import -window "$wid" real.bmp
    [ "$(convert real.bmp -format '%[pixel:p{150,120}]' info:)" = "srgb(255,0,0)" ] && break
done
xdotool key F12
sleep 0.2
xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "the paint program did not end on Escape"; fi
wait "$pid" || fail "the recorded run ended with status $?"
pid=

echo "--- recorded:"
cat recorded.txt
for line in "key r" "press 1 50 50" "mouse 150 60" "mouse 150 120" "release 1 150 120" "shot shot1.bmp" "key escape"; do
    grep -qx "$line" recorded.txt || fail "no line: $line"
done
grep -qx 'wait [0-9]*' recorded.txt || fail "no wait lines"
grep -qi 'f12' recorded.txt && fail "the shot key reached the recording"

# The recording, played back headless, gives the picture the real window showed.
code=0
SDL_VIDEODRIVER=dummy GENV_SCRIPT=recorded.txt "$paint" || code=$?
[ "$code" -eq 0 ] || fail "the recording played back ended with status $code"
if [ -f shot1.bmp ]; then
    "$compare" real.bmp shot1.bmp || fail "the shot differs from the real window"
else
    fail "no shot1.bmp"
fi
[ $status -eq 0 ] && echo "ok   recorded, played back, same picture"
exit $status
