// Running an untrusted program: a private folder of bounded size, its own namespaces, an
// unprivileged identity, no network, limits; what it leaves is taken out with bounds.
// Shared by every tool that runs students' code, so that all confine it the same way.
#ifndef GENV_SANDBOX_HPP
#define GENV_SANDBOX_HPP

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace genv_sandbox {

// The first argument that starts a program again as the helper inside a sandbox: a program
// that runs jobs calls sandbox_helper when it sees it, before anything else.
const char helper_flag[] = "--sandbox-helper";

struct limits {
    int cpu_seconds = 10;
    long long memory_bytes = 1LL << 30;    // address space of each process
    long long file_bytes = 64LL << 20;     // the largest file it may write
    long long folder_bytes = 256LL << 20;  // all it may keep in its folder together
    int open_files = 64;
    int processes = 64;             // of this run alone; threads count too
    bool no_new_processes = false;  // fork refused outright
    double wall_seconds = 15;
    std::size_t output_cap = 1 << 20;  // bytes of output read; the pipe closes after that
};

// A file put into the program's folder before it starts.
struct file_in {
    std::string name;   // a plain name in the folder
    std::string bytes;  // its contents
    bool executable = false;
};

// A file taken from the program's folder once it has ended.
struct file_out {
    enum { missing, taken, not_plain, too_big } state = missing;
    std::string bytes;
};

struct job {
    std::vector<std::string> argv;  // argv[0] a full path, or ./name in the folder
    std::vector<std::string> env;   // HOME and TMPDIR are added: its folder
    std::vector<file_in> files;
    std::vector<std::string> readable;  // host folders or files it may read, at the same path
    // Host folders it may read at another path, opened by the caller before it drops root:
    // {host, at}. Confined runs only.
    std::vector<std::pair<std::string, std::string>> mounts;
    std::vector<std::string> take;  // files taken back when it has ended
    long long take_bytes = 0;       // the most taken of each
    limits lim;
};

struct outcome {
    bool started = false;      // false: it could not be run at all (see output, and fault)
    std::string fault;         // the host's own trouble in setting up, e.g. "ran out of open files"
    int exit_code = -1;        // when it exited
    int signal = 0;            // when a signal ended it
    bool killed_late = false;  // still running at the wall-clock limit
    bool output_cut = false;   // printed more than the cap
    std::string output;        // standard output and error, together
    double seconds = 0;
    std::vector<file_out> taken;  // one for each name of job::take
};

// How programs are confined. `confined` needs bubblewrap and user namespaces; as root each
// program runs as `uid`, never as root. `unconfined` trusts them (refused as root).
struct sandbox {
    bool confined = true;
    std::string bwrap;  // its full path
    bool as_root = false;
    unsigned uid = 65534, gid = 65534;
    std::string scratch;  // the host folder an unconfined program runs in
};

// Whether programs can be confined here: a trial run in a sandbox; `why` says why not.
bool confinement_available(sandbox& s, std::string& why);

// Runs one job; the caller's own files are never within its reach. It holds a few
// descriptors while it runs, however many files the job has.
outcome run_job(const sandbox& s, const job& j);

// Whether the unprivileged identity can read `dir` (for the library it builds against).
bool identity_can_read(const sandbox& s, const std::string& dir);

// The full path of a command found on PATH, or empty.
std::string find_command(const std::string& name);

// Writes a new file of the caller's own with `mode`, replacing what stood at that name and
// never writing through a link; false when it could not be written whole.
bool write_new(const std::string& file, const std::string& bytes, mode_t mode);

// Reads the plain file at `path`, never through a link, when it has at most `most` bytes.
// `error`: the errno of an open or a read that failed; `size`: the size of a file too big.
file_out read_plain(const std::string& path, long long most, int& error, long long& size);

// The strings as the null-ended array of pointers that exec takes; valid while `v` lives.
std::vector<char*> c_strings(const std::vector<std::string>& v);

// The program started again inside a sandbox to run a job's command: argv after helper_flag.
int sandbox_helper(int argc, char* argv[]);

}  // namespace genv_sandbox

#endif
