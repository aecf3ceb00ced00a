// genv-grade's report: a CSV file for a spreadsheet and the class view for a browser.
#include "grade.hpp"
#include "sandbox.hpp"

#include <cstdio>
#include <unistd.h>

namespace genv_grade {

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
    return write_report_file(out_dir + "/report.csv", report_csv(rows));
}

bool write_html(const std::string& out_dir, const class_report& report)
{
    const std::string page = report_page(report_json(report));
    return !page.empty() && write_report_file(out_dir + "/index.html", page);
}

}  // namespace genv_grade
