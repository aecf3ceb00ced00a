// Reading a picture file on Windows: plain files only, read no further than a picture's size.
#include "bmp_file.hpp"

#include <filesystem>
#include <fstream>
#include <cstdint>
#include <system_error>

namespace genv_bmp {

bool read_file(const std::string& file, picture& out, std::string* why, long long max_pixels)
{
    std::error_code err;
    const bool plain = std::filesystem::is_regular_file(file, err);
    const auto size = plain ? std::filesystem::file_size(file, err) : 0;
    if (!plain || err || size > static_cast<std::uintmax_t>(max_file_bytes(max_pixels))) {
        if (why) *why = "not a plain file of a picture's size";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Read no further than the size looked at, whatever the file became since.
    if (!in || !in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()))) {
        if (why) *why = "cannot be opened";
        return false;
    }
    return read(bytes, out, why, max_pixels);
}

}  // namespace genv_bmp
