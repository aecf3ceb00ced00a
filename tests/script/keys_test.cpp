// Key words of script lines: every key the library reports, written down by the recorder
// and read back, gives the program the same code.
#include "script_internal.hpp"

#include "keys.hpp"

#include <graphics.hpp>

#include <gtest/gtest.h>

namespace {

struct key_case {
    int code;          // what the program reads
    unsigned unicode;  // what SDL reports as typed
    const char* word;  // what the recorder writes
};

TEST(ScriptKeys, RecordedKeysReadBackAsTheSameCode)
{
    const key_case cases[] = {
        {genv::key_escape, 27, "escape"},
        {genv::key_enter, 13, "enter"},
        {genv::key_space, 32, "space"},
        {genv::key_f12, 0, "f12"},
        {genv::key_lshift, 0, "lshift"},
        {'a', 'a', "a"},
        {'A', 'A', "A"},
        {'5', '5', "5"},  // one digit: the character, not the code 5
        {'#', '#', "#"},
        {0xF5, 0x151, "\xc5\x91"},       // ő, typed as its Windows-1250 code
        {0xE9, 0xE9, "\xc3\xa9"},        // é
        {0x80, 0x20AC, "\xe2\x82\xac"},  // €
        {1, 1, "01"},                    // Ctrl+A: a control code, two digits
        {127, 127, "127"},
    };
    for (const key_case& c : cases) {
        const std::string word = genv_script::key_word(c.code);
        EXPECT_EQ(word, c.word) << c.code;
        int code = 0;
        ASSERT_TRUE(genv_script::parse_key(word, code)) << word;
        EXPECT_EQ(code, c.code) << word;
        // The desktop's own translation of that key agrees.
        const genv::key_row* const k = genv::key_by_code(c.code);
        EXPECT_EQ(genv::sdl_key_code(k ? k->sdl : 0, c.unicode), c.code) << word;
    }
}

TEST(ScriptKeys, NamesInAnyCaseAndNothingElse)
{
    int code = 0;
    for (const char* word : {"Escape", "ESCAPE", "escape", "F1", "PgUp"})
        EXPECT_TRUE(genv_script::parse_key(word, code)) << word;
    for (const char* word : {"esc", "f16", "-3", "0x41", "65536x", "\xff", "\xc3", "ab"})
        EXPECT_FALSE(genv_script::parse_key(word, code)) << word;
}

TEST(ScriptKeys, Utf8IsDecodedStrictly)
{
    std::vector<char16_t> chars;
    EXPECT_TRUE(genv_script::decode_utf8("a\xc5\x91 \xe2\x82\xac", chars));
    EXPECT_EQ(chars, (std::vector<char16_t>{'a', 0x151, ' ', 0x20AC}));
    for (const char* bad : {"\x80", "\xc5", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf0\x9f\x98\x80"})
        EXPECT_FALSE(genv_script::decode_utf8(bad, chars)) << bad;
}

}  // namespace
