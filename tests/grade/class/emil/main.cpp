// Never reads input: draws, then waits in a loop of its own.
#include <graphics.hpp>
using namespace genv;
int main()
{
    gout.open(200, 150);
    gout << color(255, 128, 0) << box(30, 20) << refresh;
    for (volatile long n = 0;; n = n + 1) {
    }
}
