// A fresh directory for a test's files, removed with everything in it at the end.
#ifndef GENV_SCRATCH_DIR_HPP
#define GENV_SCRATCH_DIR_HPP

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class scratch_dir {
public:
    explicit scratch_dir(const std::string& prefix = "genv")
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path tmp = fs::temp_directory_path(ec);
        if (ec) return;
        std::random_device seed;
        std::mt19937 gen(seed());
        // create_directory is false for a name that is taken: try another.
        for (int tries = 0; tries < 100; ++tries) {
            const fs::path p = tmp / (prefix + "-" + std::to_string(gen()));
            if (fs::create_directory(p, ec)) {
                dir = p.string();
                return;
            }
            if (ec) return;
        }
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir()
    {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    bool made() const { return !dir.empty(); }
    const std::string& path() const { return dir; }
    std::string path(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

#endif
