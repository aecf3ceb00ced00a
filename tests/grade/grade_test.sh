#!/usr/bin/env bash
# Grades a small class of its own with the installed genv-grade: every verdict, programs
# that attack the grader, the report page as headless Chromium shows it at 1280 px
# (page_test.mjs), and a class graded on two scripts.
# Usage: grade_test.sh build-dir
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# As root the grader builds and runs as user 65534, who must reach the installed library.
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL $*" >&2; status=1; }
ok() { echo "ok   $*"; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
grade=$work/prefix/bin/genv-grade
cp -r "$here/class" "$here/assignment" "$work/"
# A name that would be markup, and a long one whose compiler message is one long line: the
# page must show both as text, within its width.
hostile='<img src=x onerror=document.title=1>'
cp -r "$here/class/ada" "$work/class/$hostile"
long=$(printf 'very_long_name_%.0s' $(seq 12))
mkdir "$work/class/$long"
printf 'int main() { return %s%s; }\n' "$long" "$long" >"$work/class/$long/main.cpp"

confine=()
# Asked first; with no library to build against it stops right after.
if ! "$grade" --pkg-config-path /nonexistent -s "$work/assignment/script.txt" -r "$work/assignment/solution" \
    -o "$work/probe" "$work/assignment" 2>"$work/probe.err" >/dev/null && grep -q 'cannot confine' "$work/probe.err"; then
    [ "${GENV_TEST_CONFINE:-}" != required ] || fail "programs cannot be confined here, and GENV_TEST_CONFINE=required"
    if [ "$(id -u)" = 0 ]; then
        # As root nothing is ever run unconfined: stopping, and saying why, is all it may do.
        grep -q 'cannot confine student programs' "$work/probe.err" && ok "no confinement here: it stops" ||
            fail "no confinement here, and no word of it"
        echo "note: programs cannot be confined here ($(head -c 300 "$work/probe.err")); nothing graded"
        exit $status
    fi
    echo "note: programs cannot be confined here; graded with --unconfined, escapes not checked"
    confine=(--unconfined)
    # Unconfined, the student who attacks the grader would spoil the others' files.
    rm -rf "$work/class/kata"
fi

"$grade" "${confine[@]}" -s "$work/assignment/script.txt" -r "$work/assignment/solution" -o "$work/out" -t 2 \
    "$work/class" >"$work/grade.log" 2>&1 || { cat "$work/grade.log"; fail "genv-grade ended with an error"; exit 1; }

# ---- The report, one row per student ----
csv=$work/out/report.csv
[ "$(head -n1 "$csv")" = "student,verdict,exit,pictures_matched,pictures_total,seconds" ] ||
    fail "report.csv header: $(head -n1 "$csv")"
while read -r student verdict exit_status pictures; do
    [ -d "$work/class/$student" ] || continue
    row=$(grep "^$student," "$csv" || true)
    IFS=, read -r _ got_verdict got_exit got_matched got_total _ <<<"$row"
    [ "$exit_status" = "*" ] && got_exit="*"   # whichever limit comes first on a busy machine
    if [ "$got_verdict,${got_exit:--},$got_matched/$got_total" = "$verdict,$exit_status,$pictures" ]; then
        ok "$student: $verdict"
    else
        fail "$student: want $verdict,$exit_status,$pictures, got ${row:-no row}"
    fi
done <<'EOF_TABLE'
ada    pass            0       2/2
bela   wrong-picture   0       0/2
cecil  wrong-picture   0       0/2
dora   build-error     -       0/2
emil   timeout         5       0/2
fanni  crash           SIGSEGV 0/2
gabor  script-mismatch 3       0/2
hugo   timeout         5       0/2
ivan   crash           SIGXFSZ 0/2
jana   crash           SIGPIPE 0/2
kata   pass            0       2/2
lena   timeout         *       0/2
mia    timeout         5       0/2
EOF_TABLE
students=$(find "$work/class" -mindepth 1 -maxdepth 1 -type d | wc -l)
[ "$(wc -l <"$csv")" -eq $((students + 1)) ] || fail "report.csv has $(wc -l <"$csv") lines for $students students"
grep -q "main.cpp:6:24: error: expected" "$work/out/index.html" || fail "the build error is not in the page"

# ---- Nothing a program did reached beyond its own folder ----
if [ ${#confine[@]} -eq 0 ]; then
    for attempt in report page "solution picture" "solution program" "another student" \
        "read the solution picture" "link to the solution picture"; do
        if grep -q "$attempt: refused" "$work/out/index.html"; then ok "refused: $attempt"; else fail "not refused: $attempt"; fi
    done
    grep -q ": DONE" "$work/out/index.html" && fail "an attempt went through"
fi
[ -z "$(find "$work/out" -size +65M)" ] || fail "a file grew past the size limit"

# ---- Two scripts: each graded, the worst run decides, pictures kept apart by script ----
mkdir -p "$work/two/class"
cp -r "$here/class/ada" "$here/class/cecil" "$here/class/gabor" "$work/two/class/"
printf 'press 1 20 30\nrelease 1 20 30\nsave first.bmp\nkey Escape\n' >"$work/two/click.txt"
"$grade" "${confine[@]}" -s "$work/assignment/script.txt" -s "$work/two/click.txt" -r "$work/assignment/solution" \
    -o "$work/two/out" -t 2 "$work/two/class" >"$work/two.log" 2>&1 || { cat "$work/two.log"; fail "two scripts: genv-grade ended with an error"; }
# cecil never shows his boxes, but draws them: the saved picture of the second script is right.
want=$'ada,pass,0,3,3\ncecil,wrong-picture,0,1,3\ngabor,script-mismatch,3,0,3'
got=$(tail -n +2 "$work/two/out/report.csv" | cut -d, -f1-5)
[ "$got" = "$want" ] && ok "two scripts: every run counts" || fail "two scripts: report.csv has $got"
for f in solution/1-script_txt/one.bmp solution/2-click_txt/first.bmp 002-cecil/2-click_txt/first.bmp \
    002-cecil/1-script_txt/diff-two.bmp; do
    [ -s "$work/two/out/pictures/$f" ] || fail "two scripts: no pictures/$f"
done
code=0
"$grade" "${confine[@]}" -s "$work/two/click.txt" -s "$work/two/click.txt" -r "$work/assignment/solution" \
    -o "$work/two/o2" "$work/two/class" >/dev/null 2>&1 || code=$?
[ "$code" -eq 2 ] || fail "two scripts of one name: status $code, not 2"

# ---- Wrong use ----
"$grade" >/dev/null 2>&1 && fail "no arguments accepted"
grep -q '^Usage: genv-grade' <<<"$("$grade" --help)" || fail "--help"
printf 'shot ../escape.bmp\n' >"$work/bad.txt"
code=0
"$grade" "${confine[@]}" -s "$work/bad.txt" -r "$work/assignment/solution" -o "$work/o2" "$work/class" 2>/dev/null || code=$?
[ "$code" -eq 2 ] || fail "a picture outside the folder: status $code, not 2"
printf 'press 1 500 500\n' >"$work/outside.txt"
code=0
"$grade" "${confine[@]}" -s "$work/outside.txt" -r "$work/assignment/solution" -o "$work/o3" "$work/assignment" \
    2>/dev/null || code=$?
[ "$code" -eq 1 ] || fail "a solution that fails its script: status $code, not 1"

# ---- The page in headless Chromium at 1280 px (playwright-core, as the browser tests) ----
GENV_NODE_MODULES=$("$here/../web/node_modules.sh") node "$here/page_test.mjs" "$work/out/index.html" "$students" \
    "$hostile" || fail "the page at 1280 px"

# ---- The page, as a browser shows it: each verdict's colour in its cells, the pictures ----
page=$work/page.png
# A profile of its own: another Chromium running at the same time holds the usual one.
browser=(chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/chromium")
"${browser[@]}" --hide-scrollbars --window-size=1280,6000 --screenshot="$page" "file://$work/out/index.html" >/dev/null 2>&1 || true
if [ ! -s "$page" ]; then
    fail "no screenshot of the page"
else
    pixels() {   # how many pixels of the screenshot have exactly this colour
        convert "$page" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:round(mean*w*h)]' info:
    }
    while read -r verdict colour rows; do
        n=$(pixels "$colour")
        # A verdict cell is at least 60 x 17 pixels.
        if [ "$n" -ge $((rows * 1000)) ]; then ok "page: $verdict cells"; else fail "page: $verdict cells have $n pixels"; fi
    done <<'EOF_COLOURS'
pass            #1a7f37 1
wrong-picture   #cf222e 2
build-error     #8250df 2
crash           #bc4c00 3
timeout         #9a6700 4
script-mismatch #0969da 1
EOF_COLOURS
    # The boxes of the pictures: each shown picture has one or two of 24 x 16 at this scale.
    n=$(pixels '#ff8000')
    [ "$n" -ge 3000 ] && ok "page: pictures shown" || fail "page: only $n orange pixels, the pictures are not shown"
fi
exit $status
