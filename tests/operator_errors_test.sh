#!/usr/bin/env bash
# `gout << x` with something that is not a drawing operation fails to compile with one
# error, the header's own message, first; everything that takes a canvas& still compiles.
# Usage: operator_errors_test.sh include-dir c++-compiler...
set -euo pipefail
include=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Words of the message that every compiler shows alike (clang escapes its quotes).
message='gout << takes drawing operations: color(r, g, b), move_to(x, y)'
fix='To draw a number write text(std::to_string(score))'

program() {
    printf '#include <graphics.hpp>\nusing namespace genv;\n%s\nint main()\n{\n    %s\n}\n' "$1" "$2" >"$work/main.cpp"
}

status=0
# C++14 too: em++ and older compilers start in it, and the header must work there.
for cxx in "$@"; do
  for std in c++14 c++17; do
    # What beginners write: a number, a string literal, a string.
    for mistake in 'int score = 10; gout << move_to(20, 40) << score << refresh;' \
        'gout << "Score";' \
        'std::string name = "Ann"; gout << name;'; do
        program '' "$mistake"
        if "$cxx" -std=$std -fsyntax-only -Wall -Wextra -I"$include" "$work/main.cpp" >"$work/out" 2>&1; then
            echo "$cxx -std=$std compiles: $mistake" >&2
            status=1
            continue
        fi
        errors=$(grep -c 'error:' "$work/out" || true)
        first=$(grep -m1 'error:' "$work/out")
        if [ "$errors" != 1 ] || [[ $first != *"$message"* ]] || [[ $first != *"$fix"* ]]; then
            echo "$cxx -std=$std on '$mistake' says, instead of the one message:" >&2
            cat "$work/out" >&2
            status=1
        fi
    done

    # Every kind of operation a program may write: the library's own, its functions, and
    # the program's functions, lambdas and function objects taking a canvas&.
    program '#include <functional>
void frame(canvas& c) { c << move_to(0, 0) << box(10, 10); }
void label(const canvas&) {}
struct stripe {
    int n = 0;
    void operator()(canvas& c) { c << line(++n, 0); }
};' 'canvas c(20, 20);
    stripe s;
    const std::function<void(canvas&)> f = frame;
    c << color(1, 2, 3) << move_to(1, 1) << line(2, 0) << line_to(5, 5) << box(2, 2) << text("a") << text(std::string("b"))
      << text(65) << dot << refresh << frame << &frame << label << s << f
      << [](canvas& k) { k.draw_dot(); } << [](auto& k) { k.draw_dot(); } << [n = 1](canvas& k) mutable { k.move_point(n++, 0); };
    gout << refresh;
    return 0;'
    if ! "$cxx" -std=$std -fsyntax-only -Wall -Wextra -Werror -I"$include" "$work/main.cpp" 2>"$work/out"; then
        echo "$cxx -std=$std refuses operations that take a canvas&:" >&2
        cat "$work/out" >&2
        status=1
    fi
  done
done
[ $status -eq 0 ] && echo "ok   the mistakes stop at the header's message, the operations compile ($*)"
exit $status
