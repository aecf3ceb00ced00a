// The pictures the tests expect, computed from geometry alone (the demo's sector, a box on
// black), and what a screenshot shows that differs from them.
#ifndef GENV_E2E_EXPECTED_PICTURES_HPP
#define GENV_E2E_EXPECTED_PICTURES_HPP

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

const std::uint32_t white = 0xFFFFFF;

// ---- The demo's picture, computed from the sector's geometry ----

const int XX = 640, YY = 480;
const int CX = 320, CY = 240, R = 200;
// The text's box: 27 letters of 8 columns from (30, 30), rows 13 above the pen row to 3 below.
const int TEXT_X0 = 30, TEXT_X1 = 30 + 27 * 8, TEXT_Y0 = 17, TEXT_Y1 = 34;

inline bool in_text(int x, int y) { return x >= TEXT_X0 && x < TEXT_X1 && y >= TEXT_Y0 && y < TEXT_Y1; }

struct picture {
    std::vector<std::uint32_t> px = std::vector<std::uint32_t>(static_cast<std::size_t>(XX) * YY, 0);
    void set(int x, int y)
    {
        if (x >= 0 && x < XX && y >= 0 && y < YY) px[static_cast<std::size_t>(y) * XX + x] = white;
    }
    // The library's line: both ends included, the minor axis stepping only when the
    // accumulated fraction, started at 0, reaches a whole pixel.
    void line(int x0, int y0, int x1, int y1)
    {
        const int dx = x1 - x0, dy = y1 - y0;
        const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
        const int ax = std::abs(dx), ay = std::abs(dy);
        const bool x_major = ax >= ay;
        const int count = x_major ? ax : ay, inc = x_major ? ay : ax;
        int x = x0, y = y0, acc = 0;
        set(x, y);
        for (int k = 0; k < count; ++k) {
            acc += inc;
            if (acc >= count) {
                acc -= count;
                x += sx;
                y += sy;
            } else if (x_major) {
                x += sx;
            } else {
                y += sy;
            }
            set(x, y);
        }
    }
};

inline picture sector(int column)
{
    picture p;
    p.line(CX, CY, CX, CY + R);
    const float a = static_cast<float>(column * 6.28 / 640.0);
    for (int i = 0; i < 1000; ++i) {
        const float step = a / 1000 * i;
        const float x = std::sin(step) * R + CX;
        const float y = std::cos(step) * R + CY;
        p.set(static_cast<int>(x), static_cast<int>(y));
    }
    p.line(CX, CY, static_cast<int>(std::sin(a) * R + CX), static_cast<int>(std::cos(a) * R + CY));
    return p;
}

// Empty when the shot shows the sector; otherwise what differs. The text is checked
// loosely: white ink on black.
inline std::string differences(const std::vector<std::uint32_t>& shot, const picture& want)
{
    if (shot.size() != want.px.size()) return "no picture could be read";
    std::string diff;
    int wrong = 0;
    bool ink = false;
    for (int y = 0; y < YY; ++y)
        for (int x = 0; x < XX; ++x) {
            const std::uint32_t got = shot[static_cast<std::size_t>(y) * XX + x];
            const std::uint32_t exp = want.px[static_cast<std::size_t>(y) * XX + x];
            bool bad = got != exp;
            if (in_text(x, y)) {
                ink = ink || got == white;
                bad = got != white && got != 0;
            }
            if (bad && ++wrong <= 10) {
                char s[80];
                std::snprintf(s, sizeof s, " (%d,%d) is %06X, not %06X;", x, y, got, exp);
                diff += s;
            }
        }
    if (!ink) diff += " the text has no ink;";
    if (wrong > 0) diff = std::to_string(wrong) + " pixels differ:" + diff;
    return diff;
}

// ---- A box of one colour on black ----

// The colours of a w x h shot outside the box [x0, x1) x [y0, y1), which must be `in`;
// empty when everything else is black.
inline std::string box_differences(const std::vector<std::uint32_t>& shot, int w, int h, int x0, int y0, int x1, int y1,
                                   std::uint32_t in)
{
    if (shot.size() != static_cast<std::size_t>(w) * h) return "no picture could be read";
    int wrong = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t want = x >= x0 && x < x1 && y >= y0 && y < y1 ? in : 0;
            const std::uint32_t got = shot[static_cast<std::size_t>(y) * w + x];
            if (got != want && wrong++ == 0) first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return wrong ? std::to_string(wrong) + " pixels differ;" + first : "";
}

#endif
