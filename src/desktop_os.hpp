// What the desktop platform does differently by operating system: desktop_linux.cpp or
// desktop_windows.cpp, one of them chosen by the build.
#ifndef GENV_DESKTOP_OS_HPP
#define GENV_DESKTOP_OS_HPP

#include <string>

namespace genv {

// The program's file name without folder and extension ("hello" for C:\work\hello.exe),
// the window's title until the program sets one; empty when it cannot be found.
std::string program_name();
// Called each time the window has opened: brings it to the front, beside a console window
// that the program's start opened, not under it.
void window_opened();

// The rule program_name follows, on a path of either system.
inline std::string name_of_program(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading dot is part of the name, not an extension.
    const std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace genv

#endif
