// The desktop platform's steps that are Linux's own.
#include "desktop_os.hpp"

#include <cerrno>

namespace genv {

// The name the program was started by, as glibc keeps it.
std::string program_name() { return name_of_program(program_invocation_short_name); }

// The window manager places and raises new windows itself.
void window_opened() {}

}  // namespace genv
