// fontgen: turns the text-art font (font/glyphs_8x17.txt) into the C++ table
// genv::charfaces. Usage: fontgen <glyphs.txt> <out.cpp>
//
// Kept free of SDL and of the library so the build can run it before
// anything else exists.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

namespace {

constexpr int glyph_count = 256;
constexpr int glyph_rows = 17;
constexpr int glyph_cols = 8;

using glyph_table = std::array<std::uint32_t, glyph_count * glyph_rows>;

// Thrown with the message already naming the file and line.
struct parse_error {
    std::string message;
};

// Coverage of one cell, or -1 for a character that is not a cell.
int cell_value(char ch)
{
    if (ch == '.') return 0;
    if (ch == '#') return 15;
    if (ch >= '1' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'e') return ch - 'a' + 10;
    return -1;
}

bool is_hex_digit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

class parser {
public:
    explicit parser(std::string name) : file_name(std::move(name)) {}

    glyph_table parse(std::istream& in)
    {
        glyph_table table{};
        int last_code = -1;
        int code = -1;  // glyph being read, -1 between glyphs
        int rows_read = 0;
        int caption_line = 0;
        std::string line;
        while (std::getline(in, line)) {
            ++line_no;
            if (!line.empty() && line.back() == '\r') line.pop_back();

            if (code < 0) {
                if (line.empty() || line.front() == ';') continue;
                code = parse_caption(line);
                if (code <= last_code)
                    fail(code == last_code ? "glyph " + hex(code) + " appears twice"
                                           : "glyph " + hex(code) + " comes after " + hex(last_code) +
                                                 "; glyphs must be in ascending order");
                last_code = code;
                rows_read = 0;
                caption_line = line_no;
                continue;
            }

            if (line.empty() || line.front() == ';' || line.rfind("0x", 0) == 0)
                fail("glyph " + hex(code) + " (line " + std::to_string(caption_line) + ") has only " +
                     std::to_string(rows_read) + " of " + std::to_string(glyph_rows) + " rows");
            table[static_cast<std::size_t>(code * glyph_rows + rows_read)] = parse_row(line);
            if (++rows_read == glyph_rows) code = -1;
        }
        if (in.bad()) fail("read error");
        if (code >= 0)
            fail("file ends inside glyph " + hex(code) + " (line " + std::to_string(caption_line) +
                 "), which has only " + std::to_string(rows_read) + " of " + std::to_string(glyph_rows) + " rows");
        return table;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw parse_error{file_name + ":" + std::to_string(line_no) + ": " + what};
    }

    static std::string hex(int code)
    {
        std::ostringstream out;
        out << "0x" << std::hex << std::uppercase << code;
        return out.str();
    }

    // A caption is "0xNN" followed by a space and free text (the character itself).
    int parse_caption(const std::string& line) const
    {
        if (line.rfind("0x", 0) != 0) fail("expected a glyph caption such as \"0x41 A\", got \"" + line + "\"");
        std::size_t end = 2;
        while (end < line.size() && is_hex_digit(line[end])) ++end;
        if (end == 2) fail("caption \"" + line + "\" has no hex code");
        if (end < line.size() && line[end] != ' ' && line[end] != '\t')
            fail("caption \"" + line + "\" must have a space after the code");
        if (end - 2 > 4) fail("code in \"" + line + "\" is out of range 0x00-0xFF");
        const int code = std::stoi(line.substr(2, end - 2), nullptr, 16);
        if (code >= glyph_count) fail("code " + hex(code) + " is out of range 0x00-0xFF");
        return code;
    }

    std::uint32_t parse_row(const std::string& line) const
    {
        if (line.size() != glyph_cols)
            fail("row \"" + line + "\" has " + std::to_string(line.size()) + " cells, expected " +
                 std::to_string(glyph_cols));
        std::uint32_t word = 0;
        for (int col = 0; col < glyph_cols; ++col) {
            const int value = cell_value(line[static_cast<std::size_t>(col)]);
            if (value < 0)
                fail(std::string("bad cell '") + line[static_cast<std::size_t>(col)] + "' in column " +
                     std::to_string(col) + " (use '.', '#', 1-9 or a-e)");
            word |= static_cast<std::uint32_t>(value) << (4 * col);
        }
        return word;
    }

    std::string file_name;
    int line_no = 0;
};

std::string render(const glyph_table& table)
{
    std::ostringstream out;
    out << "// Generated from font/glyphs_8x17.txt by tools/fontgen. Do not edit: edit the\n"
           "// text file, the build regenerates this one.\n"
           "#include <cstdint>\n"
           "\n"
           "namespace genv {\n"
           "extern const std::uint32_t charfaces[256 * 17];\n"
           "const std::uint32_t charfaces[256 * 17] = {\n";
    char buf[16];
    for (int code = 0; code < glyph_count; ++code) {
        std::snprintf(buf, sizeof buf, "/* %02X */", code);
        out << "    " << buf;
        for (int row = 0; row < glyph_rows; ++row) {
            std::snprintf(buf, sizeof buf, " 0x%08X,",
                          static_cast<unsigned>(table[static_cast<std::size_t>(code * glyph_rows + row)]));
            out << buf;
        }
        out << '\n';
    }
    out << "};\n"
           "}  // namespace genv\n";
    return out.str();
}

bool read_whole(const std::string& name, std::string& content)
{
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    content = buf.str();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: fontgen <glyphs.txt> <out.cpp>\n";
        return 2;
    }
    const std::string in_name = argv[1];
    const std::string out_name = argv[2];

    std::ifstream in(in_name);
    if (!in) {
        std::cerr << in_name << ": cannot read the file\n";
        return 1;
    }

    std::string generated;
    try {
        generated = render(parser(in_name).parse(in));
    } catch (const parse_error& e) {
        std::cerr << e.message << '\n';
        return 1;
    }

    // Leave an unchanged file alone so its timestamp does not trigger a rebuild.
    std::string existing;
    if (read_whole(out_name, existing) && existing == generated) return 0;

    // Write beside the target and rename, so a failed write never leaves half a table.
    const std::string tmp_name = out_name + ".tmp";
    {
        std::ofstream out(tmp_name, std::ios::binary | std::ios::trunc);
        out << generated;
        out.close();
        if (!out) {
            std::cerr << tmp_name << ": cannot write the file\n";
            std::remove(tmp_name.c_str());
            return 1;
        }
    }
    if (std::rename(tmp_name.c_str(), out_name.c_str()) != 0) {
        std::cerr << out_name << ": cannot replace the file\n";
        std::remove(tmp_name.c_str());
        return 1;
    }
    return 0;
}
