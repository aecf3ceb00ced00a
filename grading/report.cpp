// The class view's JSON, and its page with the view's files inlined.
#include "report.hpp"

#include "report_files.hpp"

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>

namespace genv_grade {

namespace {

// Shown in the page: the start of a long output is enough to see what went wrong.
const std::size_t shown_output = 16 * 1024;

// Cuts by bytes, not characters: 16384 bytes pass whole, 16385 lose one and gain "[... 1 bytes
// more]". The cut may fall inside a UTF-8 character; json_string, which every caller passes the
// result to, writes the broken piece as U+FFFD, so the JSON stays valid.
std::string cut(const std::string& text)
{
    if (text.size() <= shown_output) return text;
    return text.substr(0, shown_output) + "\n[... " + std::to_string(text.size() - shown_output) + " bytes more]";
}

// One CSV cell. The apostrophe goes in before the quoting, so that it ends up inside the quotes:
// =1,2 becomes "'=1,2". An empty string stays an empty cell.
std::string csv_field(const std::string& s)
{
    std::string v = s;
    // A spreadsheet would run a cell that starts like a formula, or skip a tab or CR to one.
    if (!v.empty() && std::string("=+-@\t\r").find(v[0]) != std::string::npos) v = "'" + v;
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    // A quote inside a quoted cell is doubled, so a"b is written as "a""b".
    for (const char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// `v` must be finite: printf would spell an infinity or a NaN as a word, which is not JSON.
std::string json_number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Builds one JSON object member by member, in the order of the calls. Each call returns the object
// itself, so calls chain on a temporary, and done() copies the text out before that temporary
// goes.
class object {
public:
    object& str(const char* key, const std::string& v) { return raw(key, json_string(v)); }
    object& num(const char* key, long long v) { return raw(key, std::to_string(v)); }
    object& real(const char* key, double v) { return raw(key, json_number(v)); }
    object& flag(const char* key, bool v) { return raw(key, v ? "true" : "false"); }
    // `json` goes in unescaped, so it must already be a complete JSON value, such as what done(),
    // array() or stop_json() returns. The other setters turn their value into one and end up here.
    object& raw(const char* key, const std::string& json)
    {
        // A size of 1 means that only the opening brace is there, so the first member gets no
        // comma.
        out += out.size() == 1 ? "" : ",";
        out += json_string(key) + ":" + json;
        return *this;
    }
    std::string done() const { return out + "}"; }

private:
    std::string out = "{";
};

// `items` are finished JSON values, joined as they are; with none the result is [].
std::string array(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ",\n" : "") + items[i];
    return out + "]";
}

// A run that did not stop badly gives null, not an object full of default values.
std::string stop_json(bool stopped, const stop& w)
{
    if (!stopped) return "null";
    return object()
        .str("script", w.script)
        .num("line", w.line)
        .flag("before", w.before)
        .str("text", w.text)
        .str("what", w.what)
        .done();
}

std::string student_json(const report_row& row)
{
    const result& r = row.result;
    std::vector<std::string> runs, pictures;
    for (const script_run& sr : r.runs) {
        runs.push_back(object()
                           .str("script", sr.script)
                           .flag("public", sr.is_public)
                           .str("verdict", verdict_name(sr.verdict))
                           .str("exit", sr.exit)
                           .real("seconds", sr.seconds)
                           .num("matched", sr.matched)
                           .num("total", sr.total)
                           .str("output", cut(sr.output))
                           .raw("where", stop_json(sr.stopped, sr.where))
                           .done());
    }
    for (std::size_t i = 0; i < r.pictures.size(); ++i) {
        const picture_row& p = r.pictures[i];
        // Links pair with pictures by index, so both must keep the same order. A row with fewer
        // links than pictures gives the rest a default picture_links.
        const picture_links l = i < row.links.size() ? row.links[i] : picture_links{};
        pictures.push_back(object()
                               .str("script", p.script)
                               .str("name", p.name)
                               .str("expected", l.expected)
                               .str("got", l.got)
                               .str("diff", l.diff)
                               .flag("matched", p.matched)
                               .str("note", p.note)
                               .done());
    }
    return object()
        .str("name", printable(row.student))
        .str("verdict", verdict_name(r.verdict))
        .str("exit", r.exit)
        .num("matched", r.matched)
        .num("total", r.total)
        .real("seconds", r.seconds)
        .str("build", cut(r.build_output))
        .raw("where", stop_json(r.stopped, r.where))
        .raw("runs", array(runs))
        .raw("pictures", array(pictures))
        .done();
}

}  // namespace

// Takes any bytes, as a program's output may hold anything, and gives a quoted string that can
// also stand inside the page's markup. Valid UTF-8 is copied through unescaped.
std::string json_string(const std::string& s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t len = utf8_length(s, i);
            // U+2028 and U+2029 end a line in older JavaScript.
            if (len == 3 && c == 0xe2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(s[i + 2]) & 0xfe) == 0xa8)
                out += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            else if (len)
                out.append(s, i, len);
            else
                out += "\\ufffd";  // a byte that is not UTF-8
            // A length of 0 still moves on by one byte, so the loop ends on any input and each bad
            // byte gets its own replacement.
            i += len ? len : 1;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                // Controls, and what could end the element the JSON stands in, start markup or
                // end an attribute: as the page would escape them in its text.
                if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == '\'') {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

// Puts in whatever the class report holds: a hidden script's text is written too, with "public"
// false beside it. A caller that must keep it back has to leave it out of `c`.
std::string report_json(const class_report& c)
{
    std::vector<std::string> verdicts, scripts, notes, students;
    // Lists the verdict names in the enum's order. This needs the values to run from 0 without
    // gaps and grader_error to stay the last; a verdict added after it would be missing from the
    // list.
    for (int v = 0; v <= static_cast<int>(verdict::grader_error); ++v)
        verdicts.push_back(json_string(verdict_name(static_cast<verdict>(v))));
    for (const script& s : c.scripts)
        scripts.push_back(object().str("name", s.name).flag("public", s.is_public).str("text", cut(s.text)).done());
    for (const std::string& n : c.notes) notes.push_back(json_string(printable(n)));
    for (const report_row& row : c.rows) students.push_back(student_json(row));
    return object()
        .raw("verdicts", array(verdicts))
        .raw("scripts", array(scripts))
        .raw("notes", array(notes))
        .raw("students", array(students))
        .done();
}

// `json` is put in as it is, so it must be escaped the way json_string does it. Returns an empty
// string when the template lacks one of its places.
std::string report_page(const std::string& json)
{
    // The template's places, in the order they stand, filled in one pass: nothing that is
    // put in is read again.
    const std::string page = report_files::page_html;
    // The page's script runs by a nonce of its own, so that markup slipped into the page
    // could run none (an onerror=, say), though the view never makes any.
    std::random_device random;
    // Four numbers of eight hex digits each, padded with zeros, and the closing null: 4 * 8 + 1 =
    // 33.
    char nonce[33];
    std::snprintf(nonce, sizeof nonce, "%08x%08x%08x%08x", random(), random(), random(), random());
    // The order must match the template's, as the search only goes forward. The nonce is listed
    // twice because it stands in two places, and both must get the same value.
    const struct {
        const char* mark;
        std::string with;
    } fills[] = {{"/* nonce */", nonce},
                 {"/* view.css */", report_files::view_css},
                 {"/* report.json */", json},
                 {"/* nonce */", nonce},
                 {"/* view.js */", report_files::view_js}};
    std::string out;
    std::size_t from = 0;
    for (const auto& f : fills) {
        const std::size_t at = page.find(f.mark, from);
        if (at == std::string::npos) return "";
        out.append(page, from, at - from);
        out += f.with;
        // Moves past the mark in the template, not in `out`. So the second nonce entry finds the
        // second place, and a student's output that contains a mark's text is left alone.
        from = at + std::string(f.mark).size();
    }
    return out + page.substr(from);
}

// One line for each row under a fixed header, which is written even when there are no rows. The
// columns below must keep the header's order. Names and exits go through csv_field; verdict names
// do not, so they must hold no comma or quote.
std::string report_csv(const std::vector<report_row>& rows)
{
    std::ostringstream csv;
    csv << "student,verdict,exit,pictures_matched,pictures_total,seconds\n";
    for (const report_row& row : rows) {
        const result& r = row.result;
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.2f", r.seconds);
        csv << csv_field(printable(row.student)) << ',' << verdict_name(r.verdict) << ',' << csv_field(r.exit) << ','
            << r.matched << ',' << r.total << ',' << secs << '\n';
    }
    return csv.str();
}

}  // namespace genv_grade
