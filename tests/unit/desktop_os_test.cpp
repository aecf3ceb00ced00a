/*
 * Checks how name_of_program cuts a path down to a bare name: either slash ends a folder, only the
 * last extension goes, and a leading dot starts no extension, so ".hidden" stays whole.
 */
#include "desktop_os.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace genv;

TEST(DesktopOs, ProgramNameDropsFolderAndExtension)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\work\\hello.exe", "hello"},
        {"/home/ann/hello", "hello"},
        {"./a.out", "a"},
        {"Z:\\tmp/mixed\\02_keys.exe", "02_keys"},
        {"/home/ann/my.game.exe", "my.game"},
        {"/home/ann/.hidden", ".hidden"},
        {"/home/ann.d/run", "run"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(name_of_program(c.path), c.name) << c.path;
}
