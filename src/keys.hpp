// Keys, in one table for every platform and for scripted input: what each key is called,
// how each platform names it, and the code the program reads; and the code page of typed
// characters.
#ifndef GENV_KEYS_HPP
#define GENV_KEYS_HPP

#include <string>

namespace genv {

struct key_row {
    const char* name;  // the script's word for it, in lower case
    int code;          // what the program reads; below 65536 the character the key types
    int sdl;           // SDL 1.2's key symbol, on the desktop
    const char* page;  // the page's name for it (KeyboardEvent.code), in a web page
};

// Keys with a name; null when there is none. `name` in lower case.
const key_row* key_by_name(const std::string& name);
const key_row* key_by_code(int code);
const key_row* key_by_sdl(int sym);
const key_row* key_by_page(const char* page);

// The code of a typed character: its Windows-1250 byte, or its Unicode value where
// Windows-1250 lacks it.
int char_code(unsigned unicode);
// The character a code types, back in Unicode: the opposite of char_code.
unsigned code_char(int code);

// A desktop key: SDL's symbol and the character it types (0: none), before the sign of
// a release; 0 means the key is not reported. With Num Lock off the keypad's keys give
// the codes of the navigation keys they stand for.
int sdl_key_code(int sym, unsigned unicode, bool num_lock = true);

}  // namespace genv

#endif
