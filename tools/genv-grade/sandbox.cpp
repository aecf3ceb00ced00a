// Running an untrusted program: Landlock keeps its writes inside its own folder and its
// reads away from the grader's files, seccomp refuses new processes, rlimits cap the rest.
#include "sandbox.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace genv_grade {

namespace {

// ---- Landlock, spelled out here: the system's header may be older than the kernel ----
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif

// The kernel reads this struct by position and by the size passed with it, so the field order must
// stay as it is. make_ruleset passes only the leading fields that the running kernel's ABI knows.
struct ruleset_attr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};

// Packed to 12 bytes because the kernel's own struct has no padding after the descriptor.
struct __attribute__((packed)) path_beneath_attr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};

const unsigned create_ruleset_version = 1;
const int rule_path_beneath = 1;

const std::uint64_t fs_execute = 1 << 0, fs_write_file = 1 << 1, fs_read_file = 1 << 2, fs_read_dir = 1 << 3,
                    fs_truncate = 1 << 14, fs_ioctl_dev = 1 << 15;
const std::uint64_t net_bind_tcp = 1 << 0, net_connect_tcp = 1 << 1;
const std::uint64_t scope_abstract_unix = 1 << 0, scope_signal = 1 << 1;

int landlock_abi()
{
    // With a null attribute, size 0 and the version flag, the call creates nothing and returns the
    // ABI number. It gives -1 where Landlock is absent or disabled, hence the callers' test for
    // less than 1. The static keeps the answer for the life of the process.
    static const int abi = static_cast<int>(syscall(SYS_landlock_create_ruleset, nullptr, 0, create_ruleset_version));
    return abi;
}

// Every file-system right this kernel knows.
std::uint64_t all_fs_rights(int abi)
{
    // Bits 0 to 12, so 8191. Later ABIs add one bit at a time: ABI 3 ends up with bits 0 to 14,
    // which is 0x7fff. Asking an older kernel for a bit it does not know makes ruleset creation
    // fail.
    std::uint64_t all = (1 << 13) - 1;  // ABI 1: execute .. make_sym
    if (abi >= 2) all |= 1 << 13;       // refer: links and renames across folders
    if (abi >= 3) all |= fs_truncate;
    if (abi >= 5) all |= fs_ioctl_dev;
    return all;
}

// Files take only file rights; a folder's rights go to all beneath it.
bool add_path(int ruleset, const std::string& path, std::uint64_t rights, std::uint64_t handled)
{
    // O_PATH is enough to name the place in a rule and needs no read permission on it. A missing
    // path counts as success and adds no rule, while any other failure makes the whole ruleset
    // fail.
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;  // a system folder this machine lacks
    struct stat st {};
    fstat(fd, &st);
    // The kernel rejects a rule that gives directory rights, such as fs_read_dir, to a plain file
    // or device, so they are masked off here.
    if (!S_ISDIR(st.st_mode)) rights &= fs_execute | fs_write_file | fs_read_file | fs_truncate | fs_ioctl_dev;
    // A rule may only grant rights that the ruleset handles. The mask drops, for example,
    // fs_truncate on a kernel below ABI 3.
    path_beneath_attr attr{rights & handled, fd};
    const bool ok = syscall(SYS_landlock_add_rule, ruleset, rule_path_beneath, &attr, 0) == 0;
    close(fd);
    return ok;
}

// A ruleset for one run, or -1.
int make_ruleset(const std::string& dir, const std::vector<std::string>& readable)
{
    const int abi = landlock_abi();
    if (abi < 1) return -1;
    ruleset_attr attr{all_fs_rights(abi), 0, 0};
    // The size grows with the ABI: 8 bytes at first, 16 from ABI 4, 24 from ABI 6. A kernel
    // refuses a longer struct if the part it does not know is not zero.
    std::size_t size = sizeof attr.handled_access_fs;
    if (abi >= 4) {
        attr.handled_access_net = net_bind_tcp | net_connect_tcp;  // no rule: no network
        size += sizeof attr.handled_access_net;
    }
    if (abi >= 6) {
        attr.scoped = scope_abstract_unix | scope_signal;  // it cannot signal the grader
        size += sizeof attr.scoped;
    }
    const int rs = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (rs < 0) return -1;
    // Handled rights are denied unless a rule grants them, so the paths added below are the
    // complete list of what stays reachable. Execute is included because programs and the dynamic
    // loader live in the system folders.
    const std::uint64_t read = fs_execute | fs_read_file | fs_read_dir;
    bool ok = true;
    for (const char* sys : {"/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin", "/etc", "/opt", "/proc", "/sys"})
        ok = ok && add_path(rs, sys, read, attr.handled_access_fs);
    for (const char* dev : {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/random"})
        ok = ok && add_path(rs, dev, fs_read_file | fs_write_file, attr.handled_access_fs);
    for (const std::string& r : readable) ok = ok && add_path(rs, r, read, attr.handled_access_fs);
    // The run's own folder gets every handled right, which makes it the one folder where files can
    // be created, renamed or removed. Once any earlier rule has failed, ok short-circuits the rest
    // and the ruleset is dropped.
    ok = ok && add_path(rs, dir, attr.handled_access_fs, attr.handled_access_fs);
    if (!ok) {
        close(rs);
        return -1;
    }
    return rs;
}

// ---- seccomp: new processes refused, new threads allowed ----
#if defined(__x86_64__)
const std::uint32_t this_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
const std::uint32_t this_arch = AUDIT_ARCH_AARCH64;
#else
const std::uint32_t this_arch = 0;  // unknown: the process limit alone has to do
#endif

constexpr sock_filter allow() { return BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW); }
// The error number travels in the low 16 bits of the return value. The refused call is not run,
// and the program sees it fail with that errno.
constexpr sock_filter refuse(std::uint32_t err) { return BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | err); }

// The two numbers in a jump are how many instructions to skip on a match and on a mismatch, so
// adding or removing a line means recounting them. The architecture is checked first because call
// numbers differ between architectures. For clone, a mismatch skips 3 to reach allow(). On a match
// the flags are loaded, and CLONE_THREAD skips the refusal, so a new thread passes and a new
// process gets EAGAIN.
const sock_filter no_fork_filter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_fork
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 0, 1),
    refuse(EAGAIN),
#endif
#ifdef __NR_vfork
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 0, 1),
    refuse(EAGAIN),
#endif
    // clone3 hides its flags in memory: refused, so the C library falls back to clone.
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
    refuse(ENOSYS),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0),
    refuse(EAGAIN),
    allow(),
};

void set_limit(int what, long long value)
{
    // Soft and hard limit are set alike, so an unprivileged program cannot raise the limit again.
    const rlimit r{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    setrlimit(what, &r);
}

std::vector<char*> c_strings(const std::vector<std::string>& v)
{
    // The pointers refer to the strings inside v, so v must outlive the result and stay unchanged.
    // The closing null is the end mark that execve expects.
    std::vector<char*> out;
    for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void start_child(int out_fd, const char* dir, char* const* argv, char* const* envp, int ruleset,
                              const limits& lim)
{
    // A process group of its own lets run_confined kill the program and its descendants with one
    // signal to -pid.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the grader gone: so is the program
    signal(SIGPIPE, SIG_DFL);          // the grader ignores it; a program printing for ever must not
    // The pipe was opened close-on-exec, but dup2 clears that flag on the copies. After execve
    // only standard output and error still lead to it.
    dup2(out_fd, STDOUT_FILENO);
    dup2(out_fd, STDERR_FILENO);
    close(STDIN_FILENO);
    if (chdir(dir) != 0) _exit(126);
    // SIGXCPU (a timeout) at the limit, the kernel's SIGKILL only if that is ignored.
    const rlimit cpu{static_cast<rlim_t>(lim.cpu_seconds), static_cast<rlim_t>(lim.cpu_seconds + 5)};
    setrlimit(RLIMIT_CPU, &cpu);
    set_limit(RLIMIT_AS, lim.memory_bytes);
    set_limit(RLIMIT_FSIZE, lim.file_bytes);
    set_limit(RLIMIT_NOFILE, lim.open_files);
    set_limit(RLIMIT_NPROC, lim.processes);
    set_limit(RLIMIT_CORE, 0);
    // Must come before the next two steps: without it the kernel refuses both Landlock and a
    // seccomp filter to an unprivileged process. It also stops set-user-ID programs from gaining
    // rights. A failed step exits with 126, so the program never runs with less confinement than
    // was asked for.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(126);
    if (ruleset >= 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) _exit(126);
    if (lim.no_new_processes && this_arch != 0) {
        const sock_fprog prog{static_cast<unsigned short>(sizeof no_fork_filter / sizeof no_fork_filter[0]),
                              const_cast<sock_filter*>(no_fork_filter)};
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) _exit(126);
    }
    execve(argv[0], argv, envp);
    // Reached only if execve fails. The parent sees 126 and 127 as ordinary exit codes, with
    // started already true.
    _exit(127);
}

}  // namespace

bool confinement_available(std::string& why)
{
    if (landlock_abi() < 1) {
        why = "this kernel has no Landlock (Linux 5.13 or later, with landlock among its security modules)";
        return false;
    }
    return true;
}

std::string find_command(const std::string& name)
{
    // A name with a slash is taken as a path and not looked up on PATH, as a shell does.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The test is <= so that an empty entry after a trailing colon is still tried. An empty entry
    // means the current directory: "/a::/b" tries /a, then ".", then /b.
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string d = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string full = (d.empty() ? "." : d) + "/" + name;
        if (access(full.c_str(), X_OK) == 0) return full;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

outcome run_confined(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
                     const std::vector<std::string>& readable, const limits& lim, bool confine)
{
    outcome o;
    const auto start = std::chrono::steady_clock::now();
    // -1 stands both for no confinement wanted and for a failed ruleset, so the next test looks at
    // confine as well.
    const int ruleset = confine ? make_ruleset(dir, readable) : -1;
    if (confine && ruleset < 0) {
        o.output = "genv-grade: cannot confine the program to " + dir + "\n";
        return o;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        if (ruleset >= 0) close(ruleset);
        o.output = "genv-grade: no pipe for the output\n";
        return o;
    }
    // Built before the fork because allocating memory in the child is not safe if another thread
    // held the heap's lock.
    const std::vector<char*> args = c_strings(argv), envs = c_strings(env);
    const pid_t pid = fork();
    if (pid == 0) start_child(pipe_fds[1], dir.c_str(), args.data(), envs.data(), ruleset, lim);
    // While the parent held a write end, the read below could never report end of file.
    close(pipe_fds[1]);
    if (ruleset >= 0) close(ruleset);
    if (pid < 0) {
        close(pipe_fds[0]);
        o.output = "genv-grade: cannot start a process\n";
        return o;
    }
    o.started = true;
    setpgid(pid, pid);  // as the child does: whichever runs first

    const auto deadline = start + std::chrono::milliseconds(static_cast<long long>(lim.wall_seconds * 1000));
    int read_fd = pipe_fds[0];
    int status = 0;
    bool exited = false;
    while (!exited) {
        // Each turn waits at most 20 ms for output and then checks for exit and the deadline, so a
        // silent program is still stopped on time. End of file does not end the loop: a program
        // may close its output and keep running, and the sleep then takes the place of poll.
        if (read_fd >= 0) {
            pollfd p{read_fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buf[8192];
                const ssize_t n = read(read_fd, buf, sizeof buf);
                if (n > 0) {
                    // With a cap of 1048576 and 1048000 bytes held, room is 576, so a read of 8192
                    // keeps 576 bytes and marks the output as cut. A read that fills the room
                    // exactly does not.
                    const std::size_t room = lim.output_cap - std::min(lim.output_cap, o.output.size());
                    o.output.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
                    if (static_cast<std::size_t>(n) > room) {
                        // Endless printing: stop listening; its next write ends it.
                        o.output_cut = true;
                        close(read_fd);
                        read_fd = -1;
                    }
                } else if (n == 0 || errno != EINTR) {
                    close(read_fd);
                    read_fd = -1;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) exited = true;
        if (!exited && std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            // The group signal misses a program that has moved itself to another group; this one
            // still reaches it. The blocking waitpid then collects it, so status holds SIGKILL and
            // no zombie remains.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            o.killed_late = true;
            exited = true;
        }
    }
    // What it printed last, then whatever it left behind goes too.
    if (read_fd >= 0) {
        // A surviving descendant may still hold the write end open, and a blocking read would then
        // wait for it. Non-blocking, the loop ends once the pipe is empty.
        fcntl(read_fd, F_SETFL, O_NONBLOCK);
        char buf[8192];
        ssize_t n;
        while (o.output.size() < lim.output_cap && (n = read(read_fd, buf, sizeof buf)) > 0)
            o.output.append(buf, std::min<std::size_t>(lim.output_cap - o.output.size(), static_cast<std::size_t>(n)));
        close(read_fd);
    }
    kill(-pid, SIGKILL);
    // Only one of the two applies: exit_code stays -1 after a death by signal, and signal stays 0
    // after a normal exit.
    if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
}

}  // namespace genv_grade
