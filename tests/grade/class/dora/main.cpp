// Does not build: a missing semicolon.
#include <graphics.hpp>
using namespace genv;
int main()
{
    gout.open(200, 150) event ev;
    while (gin >> ev && ev.keycode != key_escape) {
    }
}
