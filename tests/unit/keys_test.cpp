// The one key table and the code page typed characters arrive in.
#include "keys.hpp"

#include <SDL_keysym.h>
#include <graphics.hpp>

#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <map>
#include <vector>

using namespace genv;

namespace {

// The code Windows-1250 gives a Unicode character, -1 for none: by the system's own
// code page tables, not by the library's.
#ifdef _WIN32
int cp1250(unsigned u)
{
    const wchar_t in = static_cast<wchar_t>(u);
    char out[4];
    BOOL lossy = FALSE;
    // No best fit: a character the code page lacks must not turn into a look-alike.
    const int n = WideCharToMultiByte(1250, WC_NO_BEST_FIT_CHARS, &in, 1, out, sizeof out, nullptr, &lossy);
    if (n != 1 || lossy) return -1;
    return static_cast<unsigned char>(out[0]);
}
#else
int cp1250(unsigned u)
{
    static iconv_t cd = iconv_open("CP1250", "UTF-32LE");
    unsigned char in[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8), 0, 0};
    unsigned char out[4];
    char* ip = reinterpret_cast<char*>(in);
    char* op = reinterpret_cast<char*>(out);
    size_t il = 4, ol = 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 3) return -1;
    return out[0];
}
#endif

}  // namespace

// Each named key is found again by its script name, its SDL symbol and its page name: a
// name given twice would hide one key behind another on that platform.
TEST(Keys, EveryNamedKeyIsFoundByEachOfItsNames)
{
    std::vector<int> codes = {key_tab, key_backspace, key_enter, key_escape, key_space};
    for (int code = key_up; code <= key_scrl; ++code) codes.push_back(code);
    for (int code = key_f1; code <= key_f15; ++code) codes.push_back(code);
    for (const int code : codes) {
        const key_row* const k = key_by_code(code);
        ASSERT_NE(k, nullptr) << code;
        EXPECT_EQ(key_by_name(k->name), k) << k->name;
        EXPECT_EQ(key_by_sdl(k->sdl), k) << k->name;
        EXPECT_EQ(key_by_page(k->page), k) << k->name;
    }
    EXPECT_EQ(key_by_name("Escape"), nullptr) << "names are compared in lower case";
    EXPECT_EQ(key_by_page("Numpad8"), nullptr);
}

// Every SDL key symbol, typing nothing: each special code comes from exactly one symbol,
// and no symbol gives another code at or above 65536.
TEST(Keys, EverySpecialCodeComesFromExactlyOneKeySymbol)
{
    std::map<int, int> seen;  // code -> how many symbols gave it
    for (int sym = 0; sym < SDLK_LAST; ++sym) {
        const int code = sdl_key_code(sym, 0);
        if (code < key_up) continue;
        ++seen[code];
        // A special key wins over the character it would type.
        EXPECT_EQ(sdl_key_code(sym, 'x'), code) << "symbol " << sym;
    }
    std::map<int, int> want;
    for (int code = key_up; code <= key_scrl; ++code) want[code] = 1;
    for (int code = key_f1; code <= key_f15; ++code) want[code] = 1;
    EXPECT_EQ(seen, want);
    // Keys with no code of their own and nothing typed are not reported.
    EXPECT_EQ(sdl_key_code(SDLK_PAUSE, 0), 0);
    EXPECT_EQ(sdl_key_code(SDLK_a, 0), 0);
}

// Every character of the basic plane: its Windows-1250 byte where the code page has
// it, its own Unicode value where it has not.
TEST(Keys, TypedCharactersFollowWindows1250)
{
    for (unsigned u = 1; u < 0x10000; ++u) {
        if (u >= 0xD800 && u < 0xE000) continue;  // surrogates are not characters
        const int byte = cp1250(u);
        const int want = byte >= 0 ? byte : static_cast<int>(u);
        ASSERT_EQ(sdl_key_code(SDLK_a, u), want) << std::hex << "U+" << u;
    }
    struct {
        unsigned u;
        int code;
    } const telling[] = {{0x151, 0xF5}, {0xE9, 0xE9},  {0x20AC, 0x80}, {0x160, 0x8A},
                         {0xE0, 0xE0},  {0x416, 1046}, {0x102, 0xC3},  {0x2122, 0x99}};
    for (const auto& t : telling) EXPECT_EQ(sdl_key_code(SDLK_a, t.u), t.code);
}
