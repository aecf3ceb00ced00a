// Private helpers of the scripted-input library: key words, and recording a real session.
#ifndef GENV_SCRIPT_INTERNAL_HPP
#define GENV_SCRIPT_INTERNAL_HPP

#include "internal.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace genv_script {

// The code the program reads for a key given as a name (any case), one character (UTF-8)
// or a number of two or more digits; false if it is none of these.
bool parse_key(const std::string& word, int& code);
// The characters of UTF-8 text; false when it is not UTF-8 or holds a character SDL 1.2
// cannot type (beyond U+FFFF, or U+0000).
bool decode_utf8(const std::string& text, std::vector<char16_t>& out);
// The script word for the key the program reads as `code`.
std::string key_word(int code);

// ---- The steps that differ by platform (platform_posix, platform_windows, platform_web) ----

// Ends the process with status 5, saying why on standard error, unless this is called
// again within `seconds`. In a web page the page around the program ends it: a program
// that never reads holds the page's only thread.
void arm_time_limit(unsigned seconds);
// The script has reached line `number` (1 = the first), the one a run that goes wrong
// stopped at: a web page tells the page around it; the desktop's messages say it themselves.
void reached_line(std::size_t number);
// A `save` or `shot` line has written `file`: a web page hands it to the page around it at
// once, which keeps it should the program never end; the desktop's file simply stays.
void picture_written(const std::string& file);

// With GENV_RECORD set: opens the file the session is written to.
void start_recording();
// A real wait for input, written to the recording when there is one.
genv::platform::input recorded_wait(genv::event& ev);

}  // namespace genv_script

#endif
