// Fuzzing the strict BMP reader: any bytes either read as a picture that holds together
// or are refused with a reason, and a picture read is written and read back unchanged.
#include "bmp_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Small enough that a claimed size is refused quickly, large enough for every layout.
const long long fuzz_max_pixels = 1 << 20;

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "bmp fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    genv_bmp::picture p;
    std::string why;
    if (!genv_bmp::read(bytes, p, &why, fuzz_max_pixels)) {
        if (why.empty()) fault("refused without a reason");
        return 0;
    }
    if (p.w <= 0 || p.h <= 0 || static_cast<long long>(p.w) * p.h > fuzz_max_pixels) fault("a size out of bounds");
    if (p.px.size() != static_cast<std::size_t>(p.w) * p.h) fault("pixels do not fill the picture");
    for (const std::uint32_t v : p.px)
        if (v > 0xFFFFFF) fault("a pixel beyond 0xRRGGBB");
    int w = 0, h = 0;
    if (!genv_bmp::claimed_size(bytes, w, h) || w != p.w || (h != p.h && h != -p.h)) fault("the claimed size differs");
    genv_bmp::picture back;
    if (!genv_bmp::read(genv_bmp::encode(p), back, &why, fuzz_max_pixels)) fault("its own file refused");
    if (back.w != p.w || back.h != p.h || back.px != p.px) fault("written and read back, it changed");
    return 0;
}
