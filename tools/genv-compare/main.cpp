// genv-compare: tells whether two BMP pictures are the same, pixel by pixel.
#include "picture.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Compares two BMP files and reports the result both as text and as an exit status. main parses
// the options and two file names, loads both pictures, and lets genv_tools::compare build the
// count and the difference picture in one pass. The count is then printed as it is, and the
// tolerance affects only the exit status.
const char usage[] =
    "Usage: genv-compare [--tolerance N] [--diff OUT.bmp] EXPECTED.bmp ACTUAL.bmp\n"
    "\n"
    "Compares two BMP pictures pixel by pixel (colour only) and prints `same` or\n"
    "`differ: N pixels`. Pictures of different sizes are compared over the box that holds\n"
    "both; a pixel that only one of them has counts as differing.\n"
    "\n"
    "  --tolerance N   still succeed when at most N pixels differ (default 0)\n"
    "  --diff OUT.bmp  write a picture of the differences: differing pixels red over a\n"
    "                  dimmed copy of EXPECTED\n"
    "  --help          show this text\n"
    "\n"
    "Exit status: 0 when at most N pixels differ, 1 when more do, 2 when a picture cannot\n"
    "be read, the difference picture cannot be written or the arguments are wrong.\n";

// Returns 2 so that main can pass the result straight on as its exit status.
int bad_usage(const std::string& why)
{
    std::cerr << "genv-compare: " << why << "\n\n" << usage;
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    long long tolerance = 0;
    std::string diff_file;
    std::string files[2];
    int nfiles = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << usage;
            return 0;
        }
        if (a == "--tolerance" || a == "--diff") {
            if (i + 1 >= argc) return bad_usage(a + " needs a value");
            // The next argument is taken whatever it looks like, so "--diff --help" names an
            // output file called --help.
            const std::string v = argv[++i];
            if (a == "--diff") {
                diff_file = v;
                continue;
            }
            char* end = nullptr;
            tolerance = std::strtoll(v.c_str(), &end, 10);
            // An empty value leaves end on the terminator, just as a good number does, so it needs
            // its own test. "12x" stops at x and is refused.
            if (v.empty() || *end != '\0' || tolerance < 0) return bad_usage("--tolerance needs a count of pixels");
        } else if (nfiles < 2 && (a.empty() || a[0] != '-' || a == "-")) {
            files[nfiles++] = a;
        } else {
            return bad_usage("unexpected argument " + a);
        }
    }
    if (nfiles != 2) return bad_usage("two pictures are needed");

    genv_tools::picture pics[2];
    for (int i = 0; i < 2; ++i) {
        std::string why;
        if (!genv_bmp::read_file(files[i], pics[i], &why)) {
            std::cerr << "genv-compare: " << files[i] << " is not a readable picture (" << why << ")\n";
            return 2;
        }
    }
    const genv_tools::comparison c = genv_tools::compare(pics[0], pics[1]);
    // Written before the verdict, even when the pictures are equal.
    if (!diff_file.empty() && !genv_bmp::write_file(diff_file, c.diff)) {
        std::cerr << "genv-compare: cannot write " << diff_file << '\n';
        return 2;
    }
    if (c.differing == 0)
        std::cout << "same\n";
    else
        std::cout << "differ: " << c.differing << " pixels\n";
    // With 5 differing pixels and a tolerance of 5 this prints "differ: 5 pixels" yet returns 0.
    return c.differing <= tolerance ? 0 : 1;
}
