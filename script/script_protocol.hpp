// What a script says and how a scripted run ends: the words of its lines and the exit
// statuses, shared by the scripted-input library and genv-grade.
#ifndef GENV_SCRIPT_PROTOCOL_HPP
#define GENV_SCRIPT_PROTOCOL_HPP

#include <string>

namespace genv_script {

// Commands and key names are read in any case: a word as it is compared.
inline std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A line that runs nothing: blank, or a comment.
inline bool is_skipped(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(" \t\n\v\f\r");
    return first == std::string::npos || line[first] == '#';
}

// Names the file where a scripted run keeps the number of the line it runs (0 before the
// first), so that whoever ran it can tell where it stopped.
constexpr const char* progress_variable = "GENV_SCRIPT_PROGRESS";

// The first word of each line (any case); `#` starts a comment.
namespace command {
constexpr const char* mouse = "mouse";      // mouse X Y
constexpr const char* press = "press";      // press B X Y
constexpr const char* release = "release";  // release B X Y
constexpr const char* key = "key";          // key K
constexpr const char* keyup = "keyup";      // keyup K
constexpr const char* type = "type";        // type TEXT
constexpr const char* wait = "wait";        // wait MS
constexpr const char* save = "save";        // save FILE: what the program drew
constexpr const char* shot = "shot";        // shot FILE: what the window showed
constexpr const char* quit = "quit";
}  // namespace command

// Exit statuses of a scripted run besides the program's own.
namespace status {
constexpr int bad_line = 2;        // a line that cannot be understood or carried out
constexpr int lines_unread = 3;    // the program ended with lines unread
constexpr int read_after_end = 4;  // it kept reading long after the window closed
constexpr int timed_out = 5;       // it neither read nor ended for GENV_SCRIPT_TIMEOUT seconds
}  // namespace status

}  // namespace genv_script

#endif
