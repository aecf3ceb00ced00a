// The desktop platform's steps that are Windows' own.
#include "desktop_os.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

namespace genv {

std::string program_name()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return "";
    // SDL takes the title in UTF-8.
    char utf8[4 * MAX_PATH];
    const int len = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), utf8, sizeof utf8, nullptr, nullptr);
    return len > 0 ? name_of_program(std::string(utf8, static_cast<std::string::size_type>(len))) : "";
}

namespace {

bool overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Moves the console window next to the program's window, on the first side with room.
void console_beside(HWND console, const RECT& win)
{
    RECT con, area;
    if (!GetWindowRect(console, &con) || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return;
    if (!overlap(con, win)) return;
    const LONG w = con.right - con.left, h = con.bottom - con.top;
    const POINT spots[] = {
        {win.right, win.top}, {win.left - w, win.top}, {win.left, win.bottom}, {win.left, win.top - h}};
    for (const POINT& p : spots) {
        const RECT r = {p.x, p.y, p.x + w, p.y + h};
        if (r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom) {
            SetWindowPos(console, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return;
        }
    }
}

}  // namespace

void window_opened()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0) return;
    const HWND win = info.window;
    // A console opened for this program alone (a double click) may come up over the window:
    // it goes beside it. A console the program shares (a command prompt) stays where it is.
    DWORD ids[2];
    const HWND console = GetConsoleWindow();
    RECT rect;
    if (console && GetConsoleProcessList(ids, 2) == 1 && GetWindowRect(win, &rect)) console_beside(console, rect);
    // The program's window in front, with the keyboard.
    SetForegroundWindow(win);
    BringWindowToTop(win);
}

}  // namespace genv
