// Private helpers of the scripted-input library: key words, and recording a real session.
#ifndef GENV_SCRIPT_INTERNAL_HPP
#define GENV_SCRIPT_INTERNAL_HPP

#include "internal.hpp"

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

// Ends the process with status 5, saying why on standard error, unless this is called
// again within `seconds`. The one step that differs by platform (time_limit_*.cpp).
void arm_time_limit(unsigned seconds);

// With GENV_RECORD set: opens the file the session is written to.
void start_recording();
// A real wait for input, written to the recording when there is one.
genv::platform::input recorded_wait(genv::event& ev);

}  // namespace genv_script

#endif
