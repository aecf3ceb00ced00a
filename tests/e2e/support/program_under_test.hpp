// Which program is under test and on which SDL runtime: the one built beside the tests or
// one named in the environment (a Windows build under Wine), and Wine's own notes taken
// out of its output.
#ifndef GENV_E2E_PROGRAM_UNDER_TEST_HPP
#define GENV_E2E_PROGRAM_UNDER_TEST_HPP

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>

// The programs load the SDL 1.2 runtime this test loads: they share its environment
// (LD_LIBRARY_PATH). sdl12-compat gives versions from 1.2.50 on.
// Whether the program under test runs on sdl12-compat: GENV_SDL_RUNTIME (classic or
// sdl12-compat) says so for a program given from outside, such as a Windows build under
// Wine, which runs classic SDL.dll whatever these tests run on; otherwise the program runs
// on the SDL these tests run on.
inline bool on_sdl12_compat()
{
    const char* const named = std::getenv("GENV_SDL_RUNTIME");
    if (named && *named) return std::string(named) == "sdl12-compat";
    return SDL_Linked_Version()->patch >= 50;
}

// The program under test: the one built beside these tests, or the command that the
// environment variable `var` holds, words split at spaces, such as
// GENV_DEMO="wine build-windows/demo.exe" for the Windows build under Wine.
inline std::vector<std::string> program(const char* var, std::vector<std::string> built)
{
    const char* const cmd = std::getenv(var);
    if (!cmd || !*cmd) return built;
    std::vector<std::string> words;
    std::istringstream in(cmd);
    for (std::string w; in >> w;) words.push_back(w);
    words.insert(words.end(), built.begin() + 1, built.end());
    return words;
}

// A program's output without what Wine itself says about its own connection when a program
// ends during start-up ("wine client error:..."): that is Wine's, not the program's.
inline std::string without_wine_notes(const std::string& out)
{
    std::string kept;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("wine client error:", 0) != 0) kept += line + "\n";
    if (!out.empty() && out.back() != '\n' && !kept.empty()) kept.pop_back();
    return kept;
}

#endif
