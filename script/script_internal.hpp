// Private helpers of the scripted-input library: key words, and recording a real session.
#ifndef GENV_SCRIPT_INTERNAL_HPP
#define GENV_SCRIPT_INTERNAL_HPP

#include <SDL.h>

#include <string>
#include <vector>

namespace genv_script {

// A key given as a name (any case), one character (UTF-8) or a number of two or more
// digits; false if it is none of these.
bool parse_key(const std::string& word, SDL_keysym& k);
// The characters of UTF-8 text; false when it is not UTF-8 or holds a character SDL 1.2
// cannot type (beyond U+FFFF, or U+0000).
bool decode_utf8(const std::string& text, std::vector<Uint16>& out);
// The key press that types character `ch`.
SDL_keysym typed_key(Uint16 ch);
// The script word for the key the library reads as `code`, typed as `unicode` (0: none).
std::string key_word(int code, Uint16 unicode);

// Ends the process with status 5, saying why on standard error, unless this is called
// again within `seconds`. The one step that differs by platform (time_limit_*.cpp).
void arm_time_limit(unsigned seconds);

// With GENV_RECORD set: opens the file the session is written to.
void start_recording();
// A real event wait, written to the recording when there is one.
int recorded_wait(SDL_Event* e);

}  // namespace genv_script

#endif
