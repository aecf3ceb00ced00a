// Scripted input: key words of script lines, read and written. The keys' names are the
// library's own table (src/keys.cpp).
#include "script_internal.hpp"
#include "script_protocol.hpp"

#include "keys.hpp"

#include <sstream>

namespace genv_script {

namespace {

void append_utf8(std::string& out, unsigned ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | ch >> 6);
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ch >> 12);
        out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

}  // namespace

bool decode_utf8(const std::string& text, std::vector<char16_t>& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        int more = 0;
        unsigned long cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            more = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2;
            cp = b & 0x0F;
        } else {
            return false;  // a stray continuation byte, or beyond U+FFFF
        }
        if (i + more >= text.size() && more > 0) return false;  // cut off at the end
        for (int k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Overlong forms and surrogates are not characters.
        if ((more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0)
            return false;
        out.push_back(static_cast<char16_t>(cp));
        i += more + 1;
    }
    return true;
}

bool parse_key(const std::string& word, int& code)
{
    std::vector<char16_t> chars;
    if (decode_utf8(word, chars) && chars.size() == 1) {
        code = genv::char_code(chars[0]);
        return true;
    }
    if (const genv::key_row* k = genv::key_by_name(lower(word))) {
        code = k->code;
        return true;
    }
    std::istringstream num(word);
    int n = 0;
    if (!(num >> n) || !num.eof() || n <= 0) return false;
    if (genv::key_by_code(n)) {
        code = n;
        return true;
    }
    // Any other number is a typed character, in Unicode.
    if (n > 0xFFFF) return false;
    code = genv::char_code(static_cast<unsigned>(n));
    return true;
}

std::string key_word(int code)
{
    if (const genv::key_row* k = genv::key_by_code(code)) return k->name;
    // A printable character is written as itself, in UTF-8.
    const unsigned unicode = genv::code_char(code);
    if (unicode > 0x20 && unicode != 0x7F && !(unicode >= 0x80 && unicode < 0xA0) &&
        !(unicode >= 0xD800 && unicode <= 0xDFFF) && unicode <= 0xFFFF) {
        std::string s;
        append_utf8(s, unicode);
        return s;
    }
    // A number of one digit would read as that digit: give it two.
    return (unicode < 10 ? "0" : "") + std::to_string(unicode);
}

}  // namespace genv_script
