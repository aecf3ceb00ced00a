#!/usr/bin/env bash
# Checks docs/cheatsheet.md against the header: every public call of graphics.hpp has a
# row, every row names calls that exist, and every example compiles.
# Usage: cheatsheet_test.sh include-dir cheatsheet.md c++-compiler
set -euo pipefail
include=$1
sheet=$2
cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The public calls: functions and records at namespace level, public members of the
# classes, the two globals. Left out: the private `detail` namespace, destructors,
# deleted members, and the records' operator() (what << calls).
awk '
    { sub(/\/\/.*/, "") }
    /^namespace detail/ { skip = 1; inner = 0 }
    skip { inner += gsub(/{/, "{") - gsub(/}/, "}"); if (inner == 0 && /}/) skip = 0; next }
    depth == 1 && /^(class|struct) [a-z_]+/ && !/;/ {
        split($0, w, /[ :{]+/); print w[2]; in_class = 1; pub = ($1 == "struct") }
    depth == 1 && /^extern / { n = $0; sub(/;.*/, "", n); sub(/.*[ &*]/, "", n); print n }
    depth == 1 && /\(/ && !/^(class|struct|enum|extern|template|namespace)/ { name() }
    depth == 2 && /^ *public:/ { pub = 1 }
    depth == 2 && /^ *(protected|private):/ { pub = 0 }
    depth == 2 && in_class && pub && /\(/ && !/= delete|~|operator\(\)/ { name() }
    { depth += gsub(/{/, "{") - gsub(/}/, "}"); if (depth == 1) in_class = 0 }
    function name(   m) {
        if (match($0, /operator[^(]*\(/)) { m = substr($0, RSTART, RLENGTH - 1); sub(/ +$/, "", m); print m }
        else if (match($0, /[a-z_]+ *\(/)) { m = substr($0, RSTART, RLENGTH - 1); sub(/ +$/, "", m); print m }
    }
' "$include/graphics.hpp" | sort -u >"$work/header"

# First and second cells of the table rows, without the header rows.
awk -F'|' '/^\| `/ { print $2 > "'"$work/calls"'"; print $3 > "'"$work/examples"'" }' "$sheet"

status=0
while read -r name; do
    if [[ $name == operator* ]]; then
        grep -qF -- "$name" "$work/calls" || { echo "no row for $name" >&2; status=1; }
    else
        grep -qE "(^|[^a-z_])$name([^a-z_]|$)" "$work/calls" || { echo "no row for $name" >&2; status=1; }
    fi
done <"$work/header"

# Every call a row names must be in the header.
grep -oE '[a-z_]+\(' "$work/calls" | tr -d '(' | sort -u | while read -r name; do
    grep -qx "$name" "$work/header" || { echo "the row for $name names no call of the header" >&2; exit 1; }
done || status=1

# The examples, each in a block of its own, must compile against the header.
{
    echo '#include <graphics.hpp>'
    echo '#include <utility>'
    echo 'using namespace genv;'
    echo 'int examples() {'
    echo 'canvas c(200, 100); canvas sprite(16, 16); event ev{};'
    sed -e 's/^ *`//' -e 's/` *$//' -e 's/.*/{ &\n}/' "$work/examples"
    echo 'return 0; }'
} >"$work/examples.cpp"
if ! "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -Wno-unused-variable -I"$include" "$work/examples.cpp"; then
    echo "an example does not compile (see above)" >&2
    status=1
fi
[ $status -eq 0 ] && echo "ok   $(wc -l <"$work/header") calls, each with a row and an example that compiles"
exit $status
