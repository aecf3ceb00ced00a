// The assignment the playground's browser and load tests hand in: a green square, its
// script, and a program one pixel off.

export const SOLUTION = `#include <graphics.hpp>

using namespace genv;

int main()
{
    gout.open(60, 40);
    gout << move_to(5, 5) << color(0, 200, 0) << box(10, 10) << refresh;
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
    }
    return 0;
}
`;

// One pixel more than the solution: a wrong picture.
export const OFF_BY_ONE = SOLUTION.replace('<< refresh', '<< move_to(40, 30) << dot << refresh');

export const SCRIPT = 'wait 100\nshot one.bmp\nkey Escape\n';
