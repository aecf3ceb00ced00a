// genv-grade's report: a CSV file for a spreadsheet and a page for a browser.
#include "grade.hpp"
#include "sandbox.hpp"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <sstream>

namespace genv_grade {

namespace {

// Shown in the page: the start of a long output is enough to see what went wrong.
const std::size_t shown_output = 16 * 1024;

std::string csv_field(const std::string& s)
{
    std::string v = s;
    // A spreadsheet would run a cell that starts like a formula, or skip a tab or CR to one.
    if (!v.empty() && std::string("=+-@\t\r").find(v[0]) != std::string::npos) v = "'" + v;
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (const char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string html(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A relative link: every byte outside the plain ones escaped.
std::string url(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string output_block(const std::string& title, const std::string& text, bool open = false)
{
    if (text.empty()) return "";
    std::string shown = text.substr(0, shown_output);
    if (text.size() > shown_output) shown += "\n[... " + std::to_string(text.size() - shown_output) + " bytes more]";
    return std::string(open ? "<details open>" : "<details>") + "<summary>" + title + "</summary><pre>" + html(shown) +
           "</pre></details>";
}

std::string picture_cell(const std::string& file, const std::string& caption)
{
    if (file.empty()) return "<figure class=\"none\"><div>none</div><figcaption>" + caption + "</figcaption></figure>";
    return "<figure><a href=\"" + url(file) + "\"><img src=\"" + url(file) + "\" alt=\"" + html(caption) +
           "\"></a><figcaption>" + caption + "</figcaption></figure>";
}

const char page_head[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Grades</title>
<style>
body { font-family: sans-serif; margin: 1em; color: #1f2328; background: #ffffff; }
table { border-collapse: collapse; }
th, td { border: 1px solid #d0d7de; padding: 4px 8px; vertical-align: top; text-align: left; }
th { background: #f6f8fa; cursor: pointer; user-select: none; }
td.verdict { color: #ffffff; font-weight: bold; white-space: nowrap; }
.v-pass { background: #1a7f37; }
.v-wrong-picture { background: #cf222e; }
.v-build-error { background: #8250df; }
.v-crash { background: #bc4c00; }
.v-timeout { background: #9a6700; }
.v-script-mismatch { background: #0969da; }
.v-refused { background: #57606a; }
.v-grader-error { background: #24292f; }
div.pic { display: inline-block; vertical-align: top; margin-right: 16px; }
figure { display: inline-block; vertical-align: top; margin: 2px 4px 0 0; text-align: center; }
figure img { width: 128px; image-rendering: pixelated; border: 1px solid #d0d7de; }
figure.none div { width: 128px; height: 40px; line-height: 40px; border: 1px dashed #d0d7de; color: #656d76; }
figcaption { font-size: 80%; color: #656d76; }
td.pics { white-space: nowrap; }
td.out { width: 36em; }
pre { width: 36em; max-height: 20em; overflow: auto; white-space: pre-wrap; overflow-wrap: anywhere;
      background: #f6f8fa; padding: 4px; margin: 0; }
.pic-name { font-family: monospace; }
</style>
</head>
<body>
<h1>Grades</h1>
)";

// Sorting in the page itself, so that it works opened as a file; `order`, the verdicts in
// their order, comes first.
const char page_script[] = R"(
function key(row, col) {
  const cell = row.cells[col];
  if (col === 1) return order.indexOf(cell.dataset.verdict);
  const n = parseFloat(cell.dataset.sort ?? cell.textContent);
  return isNaN(n) ? cell.textContent : n;
}
document.querySelectorAll("th").forEach((th, col) => {
  th.addEventListener("click", () => {
    const body = document.querySelector("tbody");
    const rows = Array.from(body.rows);
    const dir = th.dataset.dir === "up" ? -1 : 1;
    th.dataset.dir = dir === 1 ? "up" : "down";
    rows.sort((a, b) => { const x = key(a, col), y = key(b, col); return (x < y ? -1 : x > y ? 1 : 0) * dir; });
    rows.forEach(r => body.appendChild(r));
  });
});
// A link to index.html#by-verdict opens the page sorted by verdict.
if (location.hash === "#by-verdict") document.querySelectorAll("th")[1].click();
</script>
</body>
</html>
)";

}  // namespace

std::string printable(const std::string& s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    const auto escape = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\n')
                out += "\\n";
            else if ((c < 0x20 && c != '\t') || c == 0x7f)
                escape(c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length, the smallest code point it may hold, then its bytes.
        const int len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        std::uint32_t cp = len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
        bool whole = len > 0 && i + len <= s.size();
        for (int k = 1; whole && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            whole = (b & 0xc0) == 0x80;
            cp = cp << 6 | (b & 0x3f);
        }
        whole = whole && cp >= least[len] && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff);
        if (!whole) {
            escape(c);
            ++i;
            continue;
        }
        // C1 controls: some terminals act on them as on ESC sequences.
        const bool c1 = cp >= 0x80 && cp <= 0x9f;
        for (int k = 0; k < len; ++k) {
            if (c1)
                escape(static_cast<unsigned char>(s[i + k]));
            else
                out += s[i + k];
        }
        i += static_cast<std::size_t>(len);
    }
    return out;
}

bool write_report_file(const std::string& file, const std::string& bytes)
{
    // Written whole under another name, then put in place.
    const std::string tmp = file + ".part";
    if (!genv_sandbox::write_new(tmp, bytes, 0644)) {
        unlink(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), file.c_str()) == 0;
}

bool write_csv(const std::string& out_dir, const std::vector<result>& results)
{
    std::ostringstream csv;
    csv << "student,verdict,exit,pictures_matched,pictures_total,seconds\n";
    for (const result& r : results) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.2f", r.seconds);
        csv << csv_field(printable(r.student)) << ',' << verdict_name(r.verdict) << ',' << csv_field(r.exit) << ','
            << r.matched << ',' << r.total << ',' << secs << '\n';
    }
    return write_report_file(out_dir + "/report.csv", csv.str());
}

bool write_html(const std::string& out_dir, const std::vector<result>& results, const std::string& script_text,
                const std::vector<std::string>& left_out)
{
    std::ostringstream page;
    page << page_head;
    int passed = 0;
    for (const result& r : results) passed += r.verdict == verdict::pass;
    page << "<p>" << passed << " of " << results.size()
         << " programs pass. Click a column's title to sort by it.</p>\n";
    for (const std::string& l : left_out) page << "<p>Not graded: " << html(l) << "</p>\n";
    page << output_block("The script", script_text) << "\n<table>\n<thead><tr><th>Student</th><th>Verdict</th>"
         << "<th>Exit</th><th>Pictures</th><th>Seconds</th><th>Expected, got and difference</th>"
         << "<th>Output</th></tr></thead>\n<tbody>\n";
    for (const result& r : results) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.2f", r.seconds);
        const char* const v = verdict_name(r.verdict);
        page << "<tr><td>" << html(r.student) << "</td><td class=\"verdict v-" << v << "\" data-verdict=\"" << v
             << "\">" << v << "</td><td>" << html(r.exit) << "</td><td data-sort=\"" << r.matched << "\">" << r.matched
             << " / " << r.total << "</td><td>" << secs << "</td><td class=\"pics\">";
        for (const picture_row& p : r.pictures) {
            page << "<div class=\"pic\"><span class=\"pic-name\">" << html(p.name) << "</span> " << html(p.note)
                 << "<br>" << picture_cell(p.expected, "expected") << picture_cell(p.got, "got")
                 << picture_cell(p.diff, "difference") << "</div>";
        }
        // Open where it tells why the program failed.
        const bool failed_build =
            r.verdict == verdict::build_error || r.verdict == verdict::refused || r.verdict == verdict::grader_error;
        const bool failed_run = !failed_build && r.verdict != verdict::pass && r.verdict != verdict::wrong_picture;
        if (failed_build) page << "not built";
        page << "</td><td class=\"out\">" << output_block("build", r.build_output, failed_build)
             << output_block("run", r.run_output, failed_run) << "</td></tr>\n";
    }
    page << "</tbody>\n</table>\n<script>\nconst order = [";
    for (int v = 0; v <= static_cast<int>(verdict::grader_error); ++v)
        page << (v == 0 ? "" : ", ") << '"' << verdict_name(static_cast<verdict>(v)) << '"';
    page << "];" << page_script;
    return write_report_file(out_dir + "/index.html", page.str());
}

}  // namespace genv_grade
