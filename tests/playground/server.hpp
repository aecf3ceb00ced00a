// The playground's server, started for real on a free loopback port with a data folder of its
// own, for the tests to speak HTTP to.
#ifndef GENV_TEST_PLAYGROUND_SERVER_HPP
#define GENV_TEST_PLAYGROUND_SERVER_HPP

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace playground_test {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The server, with its own data folder, for as long as the object lives.
class server {
public:
    // `in`: the data folder of a server stopped before, kept by this one (or shared with a
    // running one); empty for a new one. `mode`: serve or worker, or empty for both.
    explicit server(std::vector<std::string> extra = {}, const fs::path& in = {}, const std::string& mode = "")
    {
        data = !in.empty() ? in
                           : fs::temp_directory_path() /
                                 ("genv-playground-test-" + std::to_string(getpid()) + "-" + std::to_string(++count));
        fs::create_directories(data);
        std::vector<std::string> args = {GENV_PLAYGROUND,
                                         "--listen",
                                         "127.0.0.1:0",
                                         "--data",
                                         data.string(),
                                         "--page",
                                         env("GENV_PLAYGROUND_PAGE"),
                                         "--toolchain",
                                         env("GENV_PLAYGROUND_TOOLCHAIN"),
                                         "--native",
                                         env("GENV_PLAYGROUND_NATIVE")};
        // The store in that PostgreSQL database instead of the data folder (tests/playground/run.sh).
        if (const std::string database = env("GENV_TEST_PLAYGROUND_DATABASE"); !database.empty())
            args.insert(args.end(), {"--database", database});
        args.insert(args.end(), extra.begin(), extra.end());
        if (!mode.empty()) args.insert(args.begin() + 1, mode);
        log = data / ("log-" + std::to_string(++count));
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) dup2(err, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        // Its first line names the port it listens on.
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        const std::size_t at = line.find("127.0.0.1:");
        if (at != std::string::npos) port = std::atoi(line.c_str() + at + 10);
    }
    ~server()
    {
        stop(SIGTERM);
        std::error_code ec;
        if (!keep_data) fs::remove_all(data, ec);
    }
    void stop(int sig)
    {
        if (pid <= 0) return;
        kill(pid, sig);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    httplib::Client client() const
    {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(120, 0);
        return c;
    }

    int port = 0;
    pid_t pid = -1;
    fs::path data;
    fs::path log;  // what it wrote to its standard error
    bool keep_data = false;
    static inline int count = 0;
};

inline json body_of(const httplib::Result& r) { return r ? json::parse(r->body, nullptr, false) : json(); }

inline httplib::Result build(httplib::Client& c, const std::string& source)
{
    return c.Post("/api/build", json{{"source", source}}.dump(), "application/json");
}

}  // namespace playground_test

#endif
