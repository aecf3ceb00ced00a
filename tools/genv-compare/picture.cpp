// Pictures compared pixel by pixel.
#include "picture.hpp"

#include <algorithm>

namespace genv_tools {

// Walks the box that holds both pictures, building the difference picture and the count together,
// so the red pixels always number c.differing.
comparison compare(const picture& expected, const picture& actual)
{
    comparison c;
    c.diff.w = std::max(expected.w, actual.w);
    c.diff.h = std::max(expected.h, actual.h);
    // The cast comes before the multiplication so that the product is formed in size_t, not int.
    c.diff.px.assign(static_cast<std::size_t>(c.diff.w) * c.diff.h, 0);
    const auto inside = [](const picture& p, int x, int y) { return x < p.w && y < p.h; };
    for (int y = 0; y < c.diff.h; ++y) {
        for (int x = 0; x < c.diff.w; ++x) {
            // A 2x1 picture against a 1x2 one gives a 2x2 box, where (1,1) lies in neither and
            // still counts as differing.
            const bool in_e = inside(expected, x, y), in_a = inside(actual, x, y);
            const std::uint32_t e = in_e ? expected.at(x, y) : 0;
            std::uint32_t& out = c.diff.px[static_cast<std::size_t>(y) * c.diff.w + x];
            if (in_e && in_a && e == actual.at(x, y)) {
                // A third of each channel: dim enough for the red to stand out.
                out = (e >> 16 & 0xFF) / 3 << 16 | (e >> 8 & 0xFF) / 3 << 8 | (e & 0xFF) / 3;
            } else {
                out = 0xFF0000;
                ++c.differing;
            }
        }
    }
    return c;
}

}  // namespace genv_tools
