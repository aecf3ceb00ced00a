// genv-grade's report: a CSV file for a spreadsheet and the class view for a browser.
#include "grade.hpp"
#include "sandbox.hpp"

#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace genv_grade {

namespace {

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

}  // namespace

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

bool write_csv(const std::string& out_dir, const std::vector<report_row>& rows)
{
    std::ostringstream csv;
    csv << "student,verdict,exit,pictures_matched,pictures_total,seconds\n";
    for (const report_row& row : rows) {
        const result& r = row.result;
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.2f", r.seconds);
        csv << csv_field(printable(row.student)) << ',' << verdict_name(r.verdict) << ',' << csv_field(r.exit)
            << ',' << r.matched << ',' << r.total << ',' << secs << '\n';
    }
    return write_report_file(out_dir + "/report.csv", csv.str());
}

bool write_html(const std::string& out_dir, const class_report& report)
{
    const std::string page = report_page(report_json(report));
    return !page.empty() && write_report_file(out_dir + "/index.html", page);
}

}  // namespace genv_grade
