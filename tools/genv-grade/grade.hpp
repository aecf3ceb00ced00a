// genv-grade: what is known of each program once it has been built, run and compared.
#ifndef GENV_GRADE_GRADE_HPP
#define GENV_GRADE_GRADE_HPP

#include "verdict.hpp"

#include <string>
#include <vector>

namespace genv_grade {

// One picture the script writes, as the solution and one program left it. The file names
// are relative to the report's folder; empty when there is no such picture.
struct picture_row {
    std::string name;  // as the script names it
    std::string expected;
    std::string got;
    std::string diff;
    bool matched = false;
    std::string note;  // why there is nothing to compare, or how many pixels differ
};

struct result {
    std::string student;
    genv_grade::verdict verdict = verdict::pass;
    std::string exit;  // exit status, a signal's name, or empty when it never ran
    int matched = 0;
    int total = 0;
    double seconds = 0;  // the run, not the build
    std::string build_output;
    std::string run_output;
    std::vector<picture_row> pictures;
};

// `s` as it may be shown on a terminal or in a spreadsheet: control characters (tab aside),
// C1 controls and bytes that are not UTF-8 written as \xHH (\r, \n and \\ as such), so
// that a name cannot move the cursor, hide text, or set the clipboard or a title.
std::string printable(const std::string& s);

// Writes a file of the grader's own, beside the target and renamed onto it: whatever stood
// at that name before, a link included, is replaced, never written through.
bool write_report_file(const std::string& file, const std::string& bytes);

// report.csv and index.html in `out_dir`, each written beside and then renamed into place.
bool write_csv(const std::string& out_dir, const std::vector<result>& results);
// `left_out` names the folders of the class that were not graded, and why.
bool write_html(const std::string& out_dir, const std::vector<result>& results, const std::string& script_text,
                const std::vector<std::string>& left_out);

}  // namespace genv_grade

#endif
