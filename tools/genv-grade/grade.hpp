// genv-grade: what is known of each program once it has been built, run and compared.
#ifndef GENV_GRADE_GRADE_HPP
#define GENV_GRADE_GRADE_HPP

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
    std::string verdict;  // pass, wrong-picture, build-error, crash, timeout, script-mismatch
    std::string exit;     // exit status, a signal's name, or empty when it never ran
    int matched = 0;
    int total = 0;
    double seconds = 0;  // the run, not the build
    std::string build_output;
    std::string run_output;
    std::vector<picture_row> pictures;
};

// report.csv and index.html in `out_dir`, each written beside and then renamed into place.
bool write_csv(const std::string& out_dir, const std::vector<result>& results);
bool write_html(const std::string& out_dir, const std::vector<result>& results, const std::string& script_text);

}  // namespace genv_grade

#endif
