// The scripted run's steps in a web page: the page around the program keeps the time
// limit, shows where a run stopped and takes its pictures, told through
// script/genv_script_page.js.
#include "script_internal.hpp"

extern "C" {
void genv_script_alive(unsigned seconds);
void genv_script_line(unsigned number);
void genv_script_picture(const char* file);
}

namespace genv_script {

// A program that never reads again holds the page's only thread: only the page around it
// can end it, when it has not heard of a read for `seconds`.
void arm_time_limit(unsigned seconds) { genv_script_alive(seconds); }

void reached_line(std::size_t number) { genv_script_line(static_cast<unsigned>(number)); }

void picture_written(const std::string& file) { genv_script_picture(file.c_str()); }

}  // namespace genv_script
