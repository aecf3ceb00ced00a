// A BMP file read back for checking, pixels as 0xRRGGBB, by the project's own strict reader.
#ifndef GENV_TEST_BMP_HPP
#define GENV_TEST_BMP_HPP

#include "bmp_file.hpp"

#include <cstdint>
#include <string>

class bmp {
public:
    explicit bmp(const std::string& file) : ok(genv_bmp::read_file(file, p)) {}
    bool loaded() const { return ok; }
    int w() const { return p.w; }
    int h() const { return p.h; }
    std::uint32_t at(int x, int y) const { return p.at(x, y); }
    // Pixels of exactly this colour in the box x0..x1, y0..y1, both included.
    int count(std::uint32_t rgb, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const
    {
        if (x1 < 0) x1 = w() - 1;
        if (y1 < 0) y1 = h() - 1;
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += at(x, y) == rgb;
        return n;
    }

private:
    genv_bmp::picture p;
    bool ok;
};

#endif
