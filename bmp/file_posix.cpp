// Reading a picture file on POSIX systems: plain files only, never a wait on a pipe.
#include "bmp_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace genv_bmp {

bool read_file(const std::string& file, picture& out, std::string* why, long long max_pixels)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (why) *why = "cannot be opened";
        return false;
    }
    struct stat st {};
    std::string bytes;
    // A device or a pipe could give bytes for ever: regular files only, of a bounded size.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_file_bytes(max_pixels);
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    close(fd);
    if (!ok) {
        if (why) *why = "not a plain file of a picture's size";
        return false;
    }
    return read(bytes, out, why, max_pixels);
}

}  // namespace genv_bmp
