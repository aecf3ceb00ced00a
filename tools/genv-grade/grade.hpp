// genv-grade's report files: report.csv for a spreadsheet, index.html (the class view) for a
// browser, and the pictures the page shows.
#ifndef GENV_GRADE_GRADE_HPP
#define GENV_GRADE_GRADE_HPP

#include "report.hpp"

#include <string>
#include <vector>

namespace genv_grade {

// Writes a file of the grader's own, beside the target and renamed onto it: whatever stood
// at that name before, a link included, is replaced, never written through.
bool write_report_file(const std::string& file, const std::string& bytes);

// report.csv and index.html in `out_dir`, each written beside and then renamed into place.
bool write_csv(const std::string& out_dir, const std::vector<report_row>& rows);
bool write_html(const std::string& out_dir, const class_report& report);

}  // namespace genv_grade

#endif
