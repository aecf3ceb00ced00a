// Pictures compared pixel by pixel: BMP files read and written through SDL.
#include "picture.hpp"

#include <SDL.h>

#include <algorithm>
#include <memory>

namespace genv_tools {

namespace {

using surface_ptr = std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)>;

// A picture this large is no window's; refusing it keeps a hostile file from eating memory.
const long long max_pixels = 64LL * 1024 * 1024;

// The size a BMP header claims, read before SDL makes a surface of that size.
bool size_is_sane(SDL_RWops* rw)
{
    Uint8 head[26];
    const int start = SDL_RWtell(rw);
    const bool read = SDL_RWread(rw, head, sizeof head, 1) == 1;
    SDL_RWseek(rw, start, RW_SEEK_SET);
    if (!read) return false;
    const auto word = [&](int at) {
        return static_cast<Sint32>(head[at] | head[at + 1] << 8 | head[at + 2] << 16 |
                                   static_cast<Uint32>(head[at + 3]) << 24);
    };
    // The oldest header keeps both in 16 bits.
    const bool old = word(14) == 12;
    const long long w = old ? (head[18] | head[19] << 8) : word(18);
    const long long h = old ? (head[20] | head[21] << 8) : word(22);
    return w > 0 && h != 0 && h > -max_pixels && w * (h < 0 ? -h : h) <= max_pixels;
}

bool load_bmp_rw(SDL_RWops* rw, picture& out)
{
    if (!rw) return false;
    if (!size_is_sane(rw)) {
        SDL_RWclose(rw);
        return false;
    }
    const surface_ptr s(SDL_LoadBMP_RW(rw, 1), SDL_FreeSurface);
    if (!s || s->w <= 0 || s->h <= 0 || static_cast<long long>(s->w) * s->h > max_pixels) return false;
    // One known layout for every BMP depth: 32-bit 0x00RRGGBB.
    const surface_ptr conv(SDL_CreateRGBSurface(SDL_SWSURFACE, s->w, s->h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0),
                           SDL_FreeSurface);
    if (!conv) return false;
    SDL_SetAlpha(s.get(), 0, 255);
    SDL_SetColorKey(s.get(), 0, 0);
    if (SDL_BlitSurface(s.get(), nullptr, conv.get(), nullptr) != 0) return false;
    out.w = conv->w;
    out.h = conv->h;
    out.px.resize(static_cast<std::size_t>(out.w) * out.h);
    for (int y = 0; y < out.h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const Uint8*>(conv->pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * conv->pitch);
        for (int x = 0; x < out.w; ++x) out.px[static_cast<std::size_t>(y) * out.w + x] = row[x] & 0xFFFFFF;
    }
    return true;
}

}  // namespace

bool load_bmp(const std::string& file, picture& out) { return load_bmp_rw(SDL_RWFromFile(file.c_str(), "rb"), out); }

bool load_bmp_bytes(const std::string& bytes, picture& out)
{
    return load_bmp_rw(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), out);
}

bool save_bmp(const std::string& file, const picture& p)
{
    const surface_ptr s(SDL_CreateRGBSurface(SDL_SWSURFACE, p.w, p.h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0),
                        SDL_FreeSurface);
    if (!s) return false;
    for (int y = 0; y < p.h; ++y) {
        auto* row = static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
        for (int x = 0; x < p.w; ++x) {
            const std::uint32_t v = p.at(x, y);
            // Little-endian 24-bit: blue, green, red.
            row[3 * x] = v & 0xFF;
            row[3 * x + 1] = v >> 8 & 0xFF;
            row[3 * x + 2] = v >> 16 & 0xFF;
        }
    }
    return SDL_SaveBMP(s.get(), file.c_str()) == 0;
}

comparison compare(const picture& expected, const picture& actual)
{
    comparison c;
    c.diff.w = std::max(expected.w, actual.w);
    c.diff.h = std::max(expected.h, actual.h);
    c.diff.px.assign(static_cast<std::size_t>(c.diff.w) * c.diff.h, 0);
    const auto inside = [](const picture& p, int x, int y) { return x < p.w && y < p.h; };
    for (int y = 0; y < c.diff.h; ++y) {
        for (int x = 0; x < c.diff.w; ++x) {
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
