// The class view: a class's results as JSON, and the page that shows it. The page's look and
// logic are report/view.css and report/view.js, a renderer that any page may load (the
// playground's teacher page does); report_page puts both in one file with the JSON, which a
// browser opens with no server and no network (genv-grade's index.html).
#ifndef GENV_GRADING_REPORT_HPP
#define GENV_GRADING_REPORT_HPP

#include "grading.hpp"

#include <string>
#include <vector>

namespace genv_grade {

// Where the page finds one picture row's pictures: URLs, relative to the page or not; empty
// when there is no such picture.
struct picture_links {
    std::string expected, got, diff;
};

// One student's row. The result's picture bytes are not read: `links` says where they are.
struct report_row {
    std::string student;
    genv_grade::result result;
    std::vector<picture_links> links;  // one for each of result.pictures
};

struct class_report {
    std::vector<script> scripts;     // shown with their lines
    std::vector<std::string> notes;  // sentences about the class as a whole
    std::vector<report_row> rows;
};

// The report as JSON for view.js. Names are shown as printable() writes them, every string is
// valid UTF-8, outputs are cut to 16 KiB, and `<`, `>`, `&` and `'` are escaped (\u003c...),
// so that the JSON may stand inside a <script> element whatever a name or an output holds.
std::string report_json(const class_report& c);

// report.csv: student, verdict, exit, pictures_matched, pictures_total, seconds; names as
// printable() writes them, and no cell that a spreadsheet would take for a formula.
std::string report_csv(const std::vector<report_row>& rows);

// The class view as one page: view.css and view.js inlined and `json` (report_json's)
// embedded, for a browser to open as a file.
std::string report_page(const std::string& json);

// `s` as a JSON string, quotes included, escaped as report_json escapes.
std::string json_string(const std::string& s);

}  // namespace genv_grade

#endif
