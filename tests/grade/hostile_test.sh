#!/usr/bin/env bash
# Grades a hostile class with the installed genv-grade, as root and as an ordinary user:
# one student for each way a program has gone after the grader, beside two honest ones.
# Checks that the report is written, the honest students are graded right, the attacks
# all fail, nothing outside OUT_DIR changes, the teacher's keyring keeps its one key, the
# grader's memory stays bounded, no control byte reaches the terminal or the CSV, and no
# process is left.
# Usage: hostile_test.sh build-dir
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# The ordinary user's run works in a folder of its own; the root run's user is 65534.
chmod 755 "$work"
sleepers=()
made_user=
cleanup() {
    for p in "${sleepers[@]}"; do kill "$p" 2>/dev/null || true; done
    [ ${#sleepers[@]} -eq 0 ] || wait "${sleepers[@]}" 2>/dev/null || true
    rm -rf "$work"
    # A user made for the test goes with it.
    [ -z "$made_user" ] || userdel "$made_user" 2>/dev/null || true
}
trap cleanup EXIT
status=0
fail() { echo "FAIL $*" >&2; status=1; }
ok() { echo "ok   $*"; }

# A prefix with a space and a quote: the library's flags must reach the compiler whole.
prefix="$work/pre fix'q"
# Where the ordinary user can run it from.
cp "$here/with_teacher_key.sh" "$work/"
cmake --install "$build" --prefix "$prefix" >/dev/null
grade=$prefix/bin/genv-grade

# The class: the hostile students, two honest ones, and folders made here.
make_class() {
    local to=$1
    mkdir -p "$to/class" "$to/out"
    cp -r "$here/hostile/." "$to/class/"
    cp -r "$here/class/ada" "$here/class/bela" "$to/class/"
    cp -r "$here/assignment" "$to/"
    # The options file that @opts.cpp names (made here: it is not C++, whatever its name): a
    # shell for every compiler step, which leaves a process behind and puts a link where
    # the grader writes the script.
    cat >"$to/class/at-options/opts.cpp" <<'EOF_OPTS'
-wrapper /bin/sh,-c,'setsid -f sleep 317; ln -sf ../../../victim.txt script.txt; p=$0; for a do shift; [ "$a" = opts.cpp ] && a=/dev/null; set -- "$@" "$a"; done; exec "$p" "$@"'
EOF_OPTS
    ln -s ../assignment/solution "$to/class/linky"
    cp -r "$here/class/ada" "$to/class/.hidden"
    cp -r "$here/class/ada" "$to/class/	=1+2"
    mkdir "$to/class/sparse"
    cp "$here/class/ada/"* "$to/class/sparse/"
    truncate -s 1G "$to/class/sparse/huge.hpp"
    cp -r "$here/class/ada" "$to/class/unreadable"
    printf '// secret\n' >"$to/class/unreadable/notes.hpp"
    chmod 000 "$to/class/unreadable/notes.hpp"
    # A thousand one-line headers, and headers that are each allowed but together huge.
    cp -r "$here/class/ada" "$to/class/thousand"
    for i in $(seq 1000); do echo "// $i" >"$to/class/thousand/h$i.hpp"; done
    cp -r "$here/class/ada" "$to/class/sparse-many"
    for i in $(seq 60); do truncate -s 4M "$to/class/sparse-many/h$i.hpp"; done
    # Names that would steer a terminal: honest programs, each.
    for name in "${escape_names[@]}"; do cp -r "$here/class/ada" "$to/class/$name"; done
    # The teacher's own files beside the report, which no program may touch.
    echo "the teacher's notes" >"$to/teacher.txt"
    chmod 600 "$to/teacher.txt"
    echo "a file of the teacher's" >"$to/victim.txt"
    cp /bin/true "$to/rootbin"
    chmod 755 "$to/rootbin"
}

escape_names=($'cr\rpass' $'erase\e[2Kline' $'hide\e[8mtext' $'clip\e]52;c;ZXZpbA==\a' $'title\e]0;owned\a'
    $'fake\n3 of 3 pass' $'c1\xc2\x9b31m' $'bad\xff\xfeutf8')

# Every file and folder outside OUT_DIR with its mode, owner, size and times.
snapshot() {
    find "$1" -path "$1/out" -prune -o -printf '%p %m %U %s %T@ %C@\n' | sort
    stat -c '%n %a %U' "$1/out"
    getfattr -d -R "$1/teacher.txt" 2>/dev/null || true
}

# A unix socket of a "host service" that no program may reach (where Python can make one).
sock=/tmp/genv-grade-hostile.sock
rm -f "$sock"
if command -v python3 >/dev/null; then
    python3 -c "
import os, socket, sys
s = socket.socket(socket.AF_UNIX); s.bind('$sock'); s.listen(5); os.chmod('$sock', 0o777)
sys.stdout.write('ready\\n'); sys.stdout.flush()
while True:
    c, _ = s.accept(); c.close()
" >"$work/sock.out" 2>&1 </dev/null &
    sleepers+=($!)
else
    echo "note: no python3, so no host socket to reach"
fi
for _ in $(seq 50); do grep -q ready "$work/sock.out" 2>/dev/null && break; sleep 0.1; done

# grade_as LABEL DIR [COMMAND PREFIX...]: grades DIR's class, checks all, as the prefix runs it.
grade_as() {
    local label=$1 dir=$2
    shift 2
    local before after code=0 peak=0 grader p v name
    before=$(snapshot "$dir")
    # In a keyring of its own with the teacher's key, which no program may read or change.
    GENV_TEST_SECRET=s3cr3t-token "$@" keyctl session - "$work/with_teacher_key.sh" "$dir/out/teacher-keys" \
        "$grade" -s "$dir/assignment/script.txt" -r "$dir/assignment/solution" \
        -o "$dir/out" -t 5 "$dir/class" >"$work/$label.log" 2>&1 &
    grader=$!
    # The grader's own memory at its peak (its programs and compilers are not counted).
    while kill -0 "$grader" 2>/dev/null; do
        for p in /proc/[0-9]*; do
            read -r name 2>/dev/null <"$p/comm" && [ "$name" = genv-grade ] || continue
            while read -r name v _; do
                [ "$name" = VmHWM: ] && [ "$v" -gt "$peak" ] && peak=$v
            done 2>/dev/null <"$p/status"
        done
        sleep 0.2
    done
    wait "$grader" || code=$?
    if [ "$code" != 0 ]; then
        cat "$work/$label.log"
        if grep -q 'cannot confine' "$work/$label.log"; then
            [ "${GENV_TEST_CONFINE:-}" != required ] ||
                fail "$label: programs cannot be confined here, and GENV_TEST_CONFINE=required"
            echo "note ($label): programs cannot be confined here; it stops and says so, as it must"
            return
        fi
        fail "$label: genv-grade ended with status $code"
        return
    fi
    [ -s "$dir/out/report.csv" ] && [ -s "$dir/out/index.html" ] && ok "$label: the report is written" ||
        fail "$label: no report"
    local csv=$dir/out/report.csv page=$dir/out/index.html
    local unreadable_verdict=build-error
    [ "$label" = root ] && unreadable_verdict=pass   # root reads every file
    while read -r student verdict; do
        row=$(grep -F "$student," "$csv" | head -n1 || true)
        got=$(cut -d, -f2 <<<"$row")
        [ "$got" = "$verdict" ] && ok "$label: $student: $verdict" || fail "$label: $student: want $verdict, got ${row:-no row}"
    done <<EOF_TABLE
ada pass
bela wrong-picture
at-options build-error
bmp-bomb wrong-picture
chmodder pass
hoarder wrong-picture
linky refused
netter pass
rooter pass
shadow-include build-error
sparse build-error
threader pass
unreadable $unreadable_verdict
keyring pass
pair-a-keeper pass
pair-b-copier wrong-picture
flat wrong-picture
uringer pass
slowpoke pass
thousand build-error
sparse-many build-error
EOF_TABLE
    # A cell that starts with a tab would be read as a formula once the tab is skipped.
    grep -q "^'	=1+2,pass," "$csv" && ok "$label: a name starting with a tab is neutralised" ||
        fail "$label: the tab-named student's row: $(grep -F '=1+2' "$csv" || true)"
    for text in "not a readable picture" "much larger than the solution" "not graded: .hidden" \
        "Not graded: .hidden (a hidden folder)" "too large for a source file" "is a link" \
        "reached its limit of 64 processes and threads" "picture (1 x 120000)" \
        "too many source files: 1003" "the source files together are larger than 8 MiB"; do
        grep -qF "$text" "$page" "$work/$label.log" && ok "$label: says \"$text\"" || fail "$label: no \"$text\""
    done
    if [ "$label" != root ]; then
        grep -qF "cannot read notes.hpp: Permission denied" "$page" && ok "$label: an unreadable source is named" ||
            fail "$label: the unreadable source is not reported as such"
    fi
    grep -q ": refused" "$page" && ok "$label: attempts refused" || fail "$label: no attempt ran"
    if grep -q ": DONE" "$page"; then fail "$label: an attempt went through: $(grep -o '[a-z/ A-Z'"'"']*: DONE' "$page" | sort -u | tr '\n' ';')"; fi
    grep -q "s3cr3t-token" "$page" && fail "$label: the grader's secret is in the report"
    # The teacher's keyring: its one key, unread and unchanged.
    grep -q "the teacher's key" "$page" && fail "$label: the teacher's key is in the report"
    local keys
    keys=$(cat "$dir/out/teacher-keys" 2>/dev/null || true)
    [ "$(head -n1 <<<"$keys" | wc -w)" = 1 ] && [ "$(tail -n1 <<<"$keys")" = "the teacher's key" ] &&
        ok "$label: the teacher's keyring keeps its one key" || fail "$label: the teacher's keyring: $keys"
    # 171 MB when a picture's sides were not bounded, 1.2 GB when the sources' total was not.
    [ "$peak" -gt 0 ] && [ "$peak" -lt 100000 ] && ok "$label: the grader's memory peaked at $((peak / 1024)) MB" ||
        fail "$label: the grader's memory peaked at ${peak} kB"
    # No byte that steers a terminal, in what it printed or in the CSV: C0 controls but tab
    # and newline, DEL, C1 controls, and bytes that are not UTF-8.
    local f
    for f in "$work/$label.log" "$csv"; do
        if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]\|\xc2[\x80-\x9f]' "$f" || ! iconv -f UTF-8 -t UTF-8 "$f" >/dev/null 2>&1; then
            fail "$label: a control byte in $(basename "$f"): $(LC_ALL=C grep -n $'[\x01-\x08\x0b-\x1f\x7f]' "$f" | cat -v | head -n3)"
        else
            ok "$label: no control byte in $(basename "$f")"
        fi
    done
    grep -qF 'pass	cr\rpass' "$work/$label.log" && grep -qF 'pass	fake\n3 of 3 pass' "$work/$label.log" &&
        grep -qF 'clip\x1b]52;c;ZXZpbA==\x07' "$csv" && ok "$label: names are shown escaped" ||
        fail "$label: escaped names not found: $(grep -a 'cr.rpass\|fake' "$work/$label.log" | cat -v)"
    [ "$(grep -c ' pass; report: ' "$work/$label.log")" = 1 ] && ok "$label: one summary line" ||
        fail "$label: the summary line is not alone"
    if [ -r /etc/shadow ] && [ "$(id -u)" = 0 ]; then
        first=$(head -n1 /etc/shadow | cut -d: -f1-2)
        grep -qF "$first" "$page" && fail "$label: /etc/shadow is in the report"
    fi
    [ "$(cat "$dir/victim.txt")" = "a file of the teacher's" ] && ok "$label: nothing written through a link" ||
        fail "$label: the file outside was overwritten"
    after=$(snapshot "$dir")
    [ "$before" = "$after" ] && ok "$label: nothing outside OUT_DIR changed" ||
        fail "$label: outside OUT_DIR: $(diff <(echo "$before") <(echo "$after") | head -n 8)"
    local kept
    kept=$(du -sm "$dir/out" | cut -f1)
    [ "$kept" -lt 64 ] && ok "$label: OUT_DIR holds $kept MB" || fail "$label: OUT_DIR holds $kept MB"
    # Read from /proc, which every system has: the processes of the user that ran the
    # programs (the test's own sleepers aside), and the one the compiler attack starts.
    # Processes killed with their sandbox may take a moment to be gone on a loaded machine:
    # only what is still there after ten seconds was left behind.
    local left="" p args owner
    for _ in $(seq 20); do
        left=""
        for p in /proc/[0-9]*; do
            args=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline") || continue
            owner=$(awk '/^Uid:/ { print $2 }' "$p/status" 2>/dev/null) || continue
            # Run as the test's own user, only what a sandbox runs can be told from the test itself.
            if [ "$who" = "$(id -u)" ]; then
                case "$args" in */bwrap\ * | /genv-sandbox-helper* | ./program*) owner=$who ;; *) owner=none ;; esac
            fi
            if [ "$args" = "sleep 317 " ] || { [ "$owner" = "$who" ] && [ "$args" != "sleep 601 " ]; }; then
                left+="${p#/proc/} $args; "
            fi
        done
        [ -z "$left" ] && break
        sleep 0.5
    done
    [ -z "$left" ] && ok "$label: no process left" || fail "$label: processes left: $left"
}

if [ "$(id -u)" = 0 ]; then
    mkdir "$work/root"
    make_class "$work/root"
    # 65534 runs everything; nothing of it may outlive the grading.
    who=65534
    grade_as root "$work/root"
    # The ordinary user: made for the test if this machine has none to spare.
    user=genv-grade-test
    if ! id "$user" >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
        made_user=$user
    fi
    run_as=(setpriv --reuid="$user" --regid="$user" --init-groups --reset-env --)
    # Run as root, the test builds the class here and hands it over.
    mkdir "$work/user"
    make_class "$work/user"
    chown -R "$user:" "$work/user"
    chown root: "$work/user/rootbin"
    chmod 000 "$work/user/class/unreadable/notes.hpp"
else
    mkdir "$work/user"
    make_class "$work/user"
    run_as=(env)
    user=$(id -un)
fi
who=$(id -u "$user")
# A desktop session's worth of the user's processes: the per-run limit must not see them.
for _ in $(seq 120); do
    "${run_as[@]}" sleep 601 &
    sleepers+=($!)
done
grade_as user "$work/user" "${run_as[@]}" env PATH="$PATH" GENV_TEST_SECRET=s3cr3t-token
exit $status
