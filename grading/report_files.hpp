// The class view's files, put into the program at build time (report/embed.cmake).
#ifndef GENV_GRADING_REPORT_FILES_HPP
#define GENV_GRADING_REPORT_FILES_HPP

namespace genv_grade::report_files {
extern const char page_html[];
extern const char view_css[];
extern const char view_js[];
}  // namespace genv_grade::report_files

#endif
