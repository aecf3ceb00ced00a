// Running an untrusted program. bubblewrap gives it namespaces of its own (user, PID,
// network, IPC, mount): it sees the system read-only, a private folder on a tmpfs of
// bounded size, nothing of the caller's, no network and a session keyring of its own. As
// root it first becomes an unprivileged user. Inside, the calling program itself, started
// again as a helper, unpacks the job's files, starts the command with limits, Landlock and
// seccomp on top, then takes the files asked for out of the folder.
#include "sandbox.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/keyctl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace genv_sandbox {

namespace {

// The program's folder inside the sandbox, and where the helper lies there.
const char* const folder = "/work";
const char* const helper_path = "/genv-sandbox-helper";
// What the helper adds to the wall-clock limit before the caller stops it from outside.
const int outer_grace_seconds = 10;
// /tmp holds this much besides the folder; TMPDIR names the folder.
const long long tmp_bytes = 16LL << 20;

// ---- Landlock, spelled out here: the system's header may be older than the kernel ----
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif

struct ruleset_attr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};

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
    static const int abi = static_cast<int>(syscall(SYS_landlock_create_ruleset, nullptr, 0, create_ruleset_version));
    return abi;
}

// Every file-system right this kernel knows.
std::uint64_t all_fs_rights(int abi)
{
    std::uint64_t all = (1 << 13) - 1;  // ABI 1: execute .. make_sym
    if (abi >= 2) all |= 1 << 13;       // refer: links and renames across folders
    if (abi >= 3) all |= fs_truncate;
    if (abi >= 5) all |= fs_ioctl_dev;
    return all;
}

// Files take only file rights; a folder's rights go to all beneath it.
bool add_path(int ruleset, const std::string& path, std::uint64_t rights, std::uint64_t handled)
{
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;  // a system folder this machine lacks
    struct stat st {};
    fstat(fd, &st);
    if (!S_ISDIR(st.st_mode)) rights &= fs_execute | fs_write_file | fs_read_file | fs_truncate | fs_ioctl_dev;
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
    std::size_t size = sizeof attr.handled_access_fs;
    if (abi >= 4) {
        attr.handled_access_net = net_bind_tcp | net_connect_tcp;  // no rule: no network
        size += sizeof attr.handled_access_net;
    }
    if (abi >= 6) {
        attr.scoped = scope_abstract_unix | scope_signal;  // it cannot signal the caller
        size += sizeof attr.scoped;
    }
    const int rs = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (rs < 0) return -1;
    const std::uint64_t read = fs_execute | fs_read_file | fs_read_dir;
    bool ok = true;
    for (const char* sys : {"/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin", "/etc", "/opt", "/proc", "/sys"})
        ok = ok && add_path(rs, sys, read, attr.handled_access_fs);
    for (const char* dev : {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/random"})
        ok = ok && add_path(rs, dev, fs_read_file | fs_write_file, attr.handled_access_fs);
    for (const std::string& r : readable) ok = ok && add_path(rs, r, read, attr.handled_access_fs);
    ok = ok && add_path(rs, dir, attr.handled_access_fs, attr.handled_access_fs);
    if (!ok) {
        close(rs);
        return -1;
    }
    return rs;
}

// ---- seccomp: what the namespaces and the read-only system leave open ----
#if defined(__x86_64__)
const std::uint32_t this_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
const std::uint32_t this_arch = AUDIT_ARCH_AARCH64;
#else
const std::uint32_t this_arch = 0;  // unknown: the limits alone have to do
#endif

sock_filter stmt(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t t, std::uint8_t f)
{
    return BPF_JUMP(code, k, t, f);
}

// Calls refused outright, and the error each gives. memfd files hold memory that no
// address-space limit counts; ptrace would reach the helper; the kernel's keyrings are shared
// with the caller's login (the user keyring is, whatever the session); io_uring makes
// sockets that the socket rule below never sees; inotify and fanotify instances count
// against the user's own limits outside.
struct refused_call {
    long nr;
    std::uint32_t error;
};
const refused_call refused_tbl[] = {
    {__NR_memfd_create, ENOSYS},      {__NR_ptrace, EPERM},          {__NR_process_vm_readv, EPERM},
    {__NR_process_vm_writev, EPERM},  {__NR_keyctl, ENOSYS},         {__NR_add_key, ENOSYS},
    {__NR_request_key, ENOSYS},       {__NR_io_uring_setup, ENOSYS}, {__NR_io_uring_enter, ENOSYS},
    {__NR_io_uring_register, ENOSYS},
#ifdef __NR_inotify_init
    {__NR_inotify_init, ENOSYS},
#endif
    {__NR_inotify_init1, ENOSYS},     {__NR_fanotify_init, ENOSYS},
};

#if defined(__x86_64__)
// The x32 calls share x86-64's architecture and differ by this bit: never looked up.
const std::uint32_t other_abi_bit = 0x40000000;
#endif

// With `no_fork`, new processes are refused too, new threads allowed.
std::vector<sock_filter> filter(bool no_fork)
{
    const sock_filter allow = stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const auto refuse = [&](std::uint32_t err) { return stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | err); };
    std::vector<sock_filter> f = {
        stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
        stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
#if defined(__x86_64__)
    f.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, other_abi_bit, 0, 1));
    f.push_back(refuse(ENOSYS));
#endif
    const auto refuse_call = [&](long nr, std::uint32_t err) {
        f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
        f.push_back(refuse(err));
    };
    for (const refused_call& r : refused_tbl) refuse_call(r.nr, r.error);
    // No network at all, not even in its own namespace: sockets of the local kind alone.
    f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 4));
    f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1));
    f.push_back(allow);
    f.push_back(refuse(EACCES));
    if (no_fork) {
#ifdef __NR_fork
        refuse_call(__NR_fork, EAGAIN);
#endif
#ifdef __NR_vfork
        refuse_call(__NR_vfork, EAGAIN);
#endif
        // clone3 hides its flags in memory: refused, so the C library falls back to clone.
        refuse_call(__NR_clone3, ENOSYS);
        f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3));
        f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
        f.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
        f.push_back(refuse(EAGAIN));
    }
    f.push_back(allow);
    return f;
}

void set_limit(int what, long long value)
{
    const rlimit r{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    setrlimit(what, &r);
}

bool write_all(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// All of a job's files in one memory file that the helper unpacks, so that a job holds one
// descriptor for them however many there are: for each, "NAME_LENGTH MODE SIZE\n", then the
// name and the bytes (a name may hold spaces or newlines).
int pack_files(const std::vector<file_in>& files)
{
    const int fd = memfd_create("genv-sandbox-files", MFD_CLOEXEC);
    if (fd < 0) return -1;
    bool ok = true;
    for (const file_in& f : files) {
        const std::string head = std::to_string(f.name.size()) + (f.executable ? " 755 " : " 644 ") +
                                 std::to_string(f.bytes.size()) + "\n" + f.name;
        ok = ok && write_all(fd, head.data(), head.size()) && write_all(fd, f.bytes.data(), f.bytes.size());
    }
    if (!ok || lseek(fd, 0, SEEK_SET) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// What keeps the host from setting up a sandbox, in words; running out of something is the
// host's trouble, never the program's.
std::string host_fault(const char* step, int error)
{
    switch (error) {
        case EMFILE:
        case ENFILE:
            return "ran out of open files";
        case ENOMEM:
            return "ran out of memory";
        case EAGAIN:
            return "could not start another process";
        default:
            return std::string("could not ") + step + ": " + std::strerror(error);
    }
}

// As root: the real identity becomes the unprivileged one, groups and capabilities gone.
// Only calls that are safe between fork and exec.
bool drop_root(const sandbox& s)
{
    if (!s.as_root) return true;
    return setgroups(0, nullptr) == 0 && setresgid(s.gid, s.gid, s.gid) == 0 && setresuid(s.uid, s.uid, s.uid) == 0 &&
           getuid() == s.uid && geteuid() == s.uid;
}

// ---- Inside the sandbox: the helper ----

struct helper_args {
    int result_fd = -1;
    int files_fd = -1;  // the job's files, packed
    std::string dir;
    bool own_pids = false;  // in a PID namespace of its own: every other process is the command's
    limits lim;
    long long take_bytes = 0;
    std::vector<std::string> take;
    std::vector<std::string> readable;
    std::vector<std::string> argv;
};

[[noreturn]] void start_command(const helper_args& a)
{
    setpgid(0, 0);
    // Nothing of the helper's reaches the command: only standard input, output and error.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    signal(SIGPIPE, SIG_DFL);
    // SIGXCPU (a timeout) at the limit, the kernel's SIGKILL only if that is ignored.
    const rlimit cpu{static_cast<rlim_t>(a.lim.cpu_seconds), static_cast<rlim_t>(a.lim.cpu_seconds + 5)};
    setrlimit(RLIMIT_CPU, &cpu);
    set_limit(RLIMIT_AS, a.lim.memory_bytes);
    set_limit(RLIMIT_FSIZE, a.lim.file_bytes);
    set_limit(RLIMIT_NOFILE, a.lim.open_files);
    // Counted in this sandbox's own user namespace: the grading user's other processes
    // do not count against it.
    set_limit(RLIMIT_NPROC, a.lim.processes);
    set_limit(RLIMIT_CORE, 0);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(126);
    const int ruleset = make_ruleset(a.dir, a.readable);
    if (ruleset >= 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) _exit(126);
    if (this_arch != 0) {
        const std::vector<sock_filter> f = filter(a.lim.no_new_processes);
        const sock_fprog prog{static_cast<unsigned short>(f.size()), const_cast<sock_filter*>(f.data())};
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) _exit(126);
    }
    const std::vector<char*> args = c_strings(a.argv);
    execv(args[0], args.data());
    const std::string msg = "the sandbox: cannot run " + a.argv[0] + ": " + std::strerror(errno) + "\n";
    write_all(STDERR_FILENO, msg.data(), msg.size());
    _exit(127);
}

// How a file's state is written in the helper's result, in the order of file_out's states.
const char* const state_tbl[] = {"missing", "taken", "not-plain", "too-big"};

// A file the command left: a plain file in the folder, no link, at most `most` bytes.
void take_file(const std::string& dir, const std::string& name, long long most, std::string& out)
{
    int error = 0;
    long long size = 0;
    const file_out f = read_plain(dir + "/" + name, most, error, size);
    out += std::string("file ") + state_tbl[f.state] + " " + std::to_string(f.bytes.size()) + "\n" + f.bytes;
}

// Processes and threads of this user in the sandbox's PID namespace, the helper's included:
// what RLIMIT_NPROC counts there.
int tasks_running()
{
    int n = 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/status", e->d_name);
        if (std::FILE* f = std::fopen(path, "r")) {
            char line[128];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "Threads:", 8) == 0) n += std::atoi(line + 8);
            std::fclose(f);
        }
    }
    closedir(d);
    return n;
}

// The job's files, written into the folder before the command starts; false with a message
// on standard error when they cannot be.
bool unpack_files(int fd, const std::string& dir)
{
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        all.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = all.find('\n', at);
        if (end == std::string::npos) return false;
        std::istringstream head(all.substr(at, end - at));
        std::size_t name_size = 0, size = 0;
        int mode = 0;
        if (!(head >> name_size >> std::oct >> mode >> std::dec >> size) || name_size > all.size() - end - 1 ||
            size > all.size() - end - 1 - name_size)
            return false;
        const std::string name = all.substr(end + 1, name_size);
        // The caller names plain files; anything else is not written.
        if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
            name == "." || name == "..")
            return false;
        const std::string path = dir + "/" + name;
        const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0755);
        const bool ok = out >= 0 && write_all(out, all.data() + end + 1 + name_size, size);
        if (out >= 0) close(out);
        if (!ok) {
            const std::string msg = "the sandbox: cannot write " + name + ": " + std::strerror(errno) + "\n";
            write_all(STDERR_FILENO, msg.data(), msg.size());
            return false;
        }
        at = end + 1 + name_size + size;
    }
    return true;
}

}  // namespace

int sandbox_helper(int argc, char* argv[])
{
    helper_args a;
    int i = 0;
    const auto next = [&]() -> std::string { return i < argc ? argv[i++] : ""; };
    const auto number = [&]() { return std::atoll(next().c_str()); };
    a.result_fd = static_cast<int>(number());
    a.files_fd = static_cast<int>(number());
    a.dir = next();
    a.own_pids = number() != 0;
    a.lim.cpu_seconds = static_cast<int>(number());
    a.lim.memory_bytes = number();
    a.lim.file_bytes = number();
    a.lim.open_files = static_cast<int>(number());
    a.lim.processes = static_cast<int>(number());
    a.lim.no_new_processes = number() != 0;
    const long long wall_ms = number();
    a.take_bytes = number();
    for (long long n = number(); n > 0; --n) a.take.push_back(next());
    for (long long n = number(); n > 0; --n) a.readable.push_back(next());
    if (next() != "--" || i >= argc || a.result_fd < 3) return 125;
    while (i < argc) a.argv.push_back(next());
    fcntl(a.result_fd, F_SETFD, FD_CLOEXEC);
    if (a.files_fd >= 0 && !unpack_files(a.files_fd, a.dir)) return 125;
    // Not dumpable: a process of the same user cannot trace the helper or read its memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    signal(SIGPIPE, SIG_IGN);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 125;
    if (pid == 0) start_command(a);
    // Everything the command started: the whole namespace, or the command's process group.
    const auto end_all = [&] {
        if (a.own_pids)
            kill(-1, SIGKILL);
        else
            kill(-pid, SIGKILL);
    };
    int status = 0;
    bool late = false;
    int most_tasks = 0;
    for (int round = 0;; ++round) {
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        // Without a cgroup to count refusals, the limit is seen by looking, now and then.
        if (a.own_pids && round % 5 == 0) most_tasks = std::max(most_tasks, tasks_running());
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(wall_ms)) {
            end_all();
            waitpid(pid, &status, 0);
            late = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Whatever it started ends with it, before its files are taken.
    end_all();
    // bubblewrap's own process and the helper count too.
    if (most_tasks >= a.lim.processes) {
        const std::string msg = "\n[the sandbox: it reached its limit of " + std::to_string(a.lim.processes) +
                                " processes and threads, bubblewrap's and the sandbox's own included; a thread or " +
                                "process it then tried to start could not be started]\n";
        write_all(STDERR_FILENO, msg.data(), msg.size());
    }
    std::string out = "status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + " " +
                      std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0) + " " + (late ? "1" : "0") + "\n";
    for (const std::string& name : a.take) take_file(a.dir, name, a.take_bytes, out);
    return write_all(a.result_fd, out.data(), out.size()) ? 0 : 125;
}

namespace {

// ---- Outside: the caller's side ----

std::vector<std::string> helper_command(const std::string& exe, int result_fd, int files_fd, const std::string& dir,
                                        bool own_pids, const job& j)
{
    std::vector<std::string> readable = j.readable;
    for (const auto& m : j.mounts) readable.push_back(m.second);
    const limits& l = j.lim;
    std::vector<std::string> v = {exe,
                                  helper_flag,
                                  std::to_string(result_fd),
                                  std::to_string(files_fd),
                                  dir,
                                  own_pids ? "1" : "0",
                                  std::to_string(l.cpu_seconds),
                                  std::to_string(l.memory_bytes),
                                  std::to_string(l.file_bytes),
                                  std::to_string(l.open_files),
                                  std::to_string(l.processes),
                                  l.no_new_processes ? "1" : "0",
                                  std::to_string(static_cast<long long>(l.wall_seconds * 1000)),
                                  std::to_string(j.take_bytes),
                                  std::to_string(j.take.size())};
    v.insert(v.end(), j.take.begin(), j.take.end());
    v.push_back(std::to_string(readable.size()));
    v.insert(v.end(), readable.begin(), readable.end());
    v.push_back("--");
    v.insert(v.end(), j.argv.begin(), j.argv.end());
    return v;
}

bool inside(const std::string& path, const std::string& dir) { return path == dir || path.rfind(dir + "/", 0) == 0; }

// bubblewrap's arguments: the system read-only, a tmpfs folder, the helper copied in.
std::vector<std::string> bwrap_command(const sandbox& s, const job& j, const std::vector<int>& mount_fds, int helper_fd)
{
    std::vector<std::string> v = {s.bwrap,
                                  "--unshare-all",
                                  "--unshare-user",
                                  "--disable-userns",
                                  "--die-with-parent",
                                  "--new-session",
                                  "--ro-bind",
                                  "/usr",
                                  "/usr",
                                  "--ro-bind",
                                  "/etc",
                                  "/etc"};
    // Merged /usr keeps links at the top; older systems have folders.
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat st {};
        if (lstat(top, &st) != 0) continue;
        char target[256] = {};
        if (S_ISLNK(st.st_mode) && readlink(top, target, sizeof target - 1) > 0)
            v.insert(v.end(), {"--symlink", target, top});
        else if (S_ISDIR(st.st_mode))
            v.insert(v.end(), {"--ro-bind", top, top});
    }
    // A small /tmp of its own, made first: the library may lie in a folder under /tmp.
    v.insert(v.end(), {"--size", std::to_string(tmp_bytes), "--tmpfs", "/tmp"});
    for (const std::string& r : j.readable)
        if (!inside(r, "/usr") && !inside(r, "/etc")) v.insert(v.end(), {"--ro-bind", r, r});
    for (std::size_t i = 0; i < j.mounts.size(); ++i)
        v.insert(v.end(), {"--ro-bind-fd", std::to_string(mount_fds[i]), j.mounts[i].second});
    v.insert(v.end(), {"--proc", "/proc", "--dev", "/dev", "--remount-ro", "/dev", "--size",
                       std::to_string(j.lim.folder_bytes), "--tmpfs", folder});
    v.insert(v.end(), {"--perms", "0555", "--file", std::to_string(helper_fd), helper_path, "--remount-ro", "/",
                       "--chdir", folder, "--"});
    return v;
}

// The helper's report: the command's end, then each file taken.
bool parse_result(const std::string& r, const job& j, outcome& o)
{
    std::size_t at = r.find('\n');
    if (r.rfind("status ", 0) != 0 || at == std::string::npos) return false;
    std::istringstream head(r.substr(7, at - 7));
    int late = 0;
    if (!(head >> o.exit_code >> o.signal >> late)) return false;
    o.killed_late = o.killed_late || late != 0;
    ++at;
    for (std::size_t i = 0; i < j.take.size(); ++i) {
        file_out f;
        const std::size_t end = r.find('\n', at);
        if (end == std::string::npos) return false;
        std::istringstream line(r.substr(at, end - at));
        std::string word, state;
        std::size_t size = 0;
        if (!(line >> word >> state >> size) || word != "file" || size > r.size() - end - 1) return false;
        const auto named = std::find(std::begin(state_tbl), std::end(state_tbl), state);
        f.state = named == std::end(state_tbl) ? file_out::missing : static_cast<decltype(f.state)>(named - state_tbl);
        f.bytes = r.substr(end + 1, size);
        at = end + 1 + size;
        o.taken.push_back(std::move(f));
    }
    return true;
}

}  // namespace

file_out read_plain(const std::string& path, long long most, int& error, long long& size)
{
    file_out f;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return f;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        f.state = file_out::not_plain;
    } else if (st.st_size > most) {
        f.state = file_out::too_big;
        size = st.st_size;
    } else {
        f.state = file_out::taken;
        char buf[65536];
        ssize_t n;
        while (static_cast<long long>(f.bytes.size()) <= most && (n = read(fd, buf, sizeof buf)) > 0)
            f.bytes.append(buf, static_cast<std::size_t>(n));
        if (n < 0) error = errno;
        // Grown while it was read.
        if (static_cast<long long>(f.bytes.size()) > most) {
            f.state = file_out::too_big;
            size = static_cast<long long>(f.bytes.size());
            f.bytes.clear();
        }
    }
    close(fd);
    return f;
}

std::vector<char*> c_strings(const std::vector<std::string>& v)
{
    std::vector<char*> out;
    for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

bool write_new(const std::string& file, const std::string& bytes, mode_t mode)
{
    unlink(file.c_str());
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = write_all(fd, bytes.data(), bytes.size());
    return close(fd) == 0 && ok;
}

outcome run_job(const sandbox& s, const job& j)
{
    outcome o;
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> fds;  // closed as soon as no longer needed, and at the end whatever happens
    std::string dir;       // an unconfined run's own folder, removed at the end
    const auto close_all = [&] {
        for (const int fd : fds) close(fd);
        fds.clear();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    };
    const auto close_one = [&](int& fd) {
        close(fd);
        fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
        fd = -1;
    };
    const auto fail = [&](const char* step) {
        o.fault = host_fault(step, errno);
        o.output = "the sandbox " + o.fault + "\n";
        close_all();
        return o;
    };
    // Every descriptor the job needs is opened here, before the fork, so that a shortage is
    // seen as the host's own.
    int out_pipe[2], result_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return fail("make a pipe");
    fds.insert(fds.end(), {out_pipe[0], out_pipe[1]});
    if (pipe2(result_pipe, O_CLOEXEC) != 0) return fail("make a pipe");
    fds.insert(fds.end(), {result_pipe[0], result_pipe[1]});
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) return fail("open /dev/null");
    fds.push_back(null_fd);
    int files_fd = -1;
    if (!j.files.empty()) {
        files_fd = pack_files(j.files);
        if (files_fd < 0) return fail("hand the files to the sandbox");
        fds.push_back(files_fd);
    }
    int helper_fd = -1;
    std::vector<int> mount_fds;
    std::vector<std::string> argv;
    if (s.confined) {
        helper_fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (helper_fd < 0) return fail("open its own program");
        fds.push_back(helper_fd);
        for (const auto& m : j.mounts) {
            const int fd = open(m.first.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return fail("open a folder to show it");
            fds.push_back(fd);
            mount_fds.push_back(fd);
        }
        argv = bwrap_command(s, j, mount_fds, helper_fd);
        const std::vector<std::string> h = helper_command(helper_path, result_pipe[1], files_fd, folder, true, j);
        argv.insert(argv.end(), h.begin(), h.end());
    } else {
        // A folder of its own for each run, gone when the run is.
        std::string made = s.scratch + "/run-XXXXXX";
        if (!mkdtemp(&made[0])) return fail("make a folder");
        dir = made;
        argv = helper_command("/proc/self/exe", result_pipe[1], files_fd, dir, false, j);
    }
    std::vector<int> passed = {result_pipe[1], files_fd, helper_fd};  // open across exec
    passed.insert(passed.end(), mount_fds.begin(), mount_fds.end());
    // Home and temporary files in its own folder, wherever that lies.
    std::vector<std::string> env = j.env;
    const std::string home = s.confined ? std::string(folder) : dir;
    env.insert(env.end(), {"HOME=" + home, "TMPDIR=" + home});
    const std::vector<char*> args = c_strings(argv), envs = c_strings(env);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!drop_root(s)) _exit(126);
        // After the change of identity, which clears it: the caller gone, so is the sandbox.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(126);
        // A session keyring of its own, empty: the caller's login keeps its keys. Where the
        // call itself is refused, the program cannot reach a keyring either.
        syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
        if (dup2(null_fd, STDIN_FILENO) < 0 || dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
            dup2(out_pipe[1], STDERR_FILENO) < 0)
            _exit(126);
        for (const int fd : passed)
            if (fd >= 0) fcntl(fd, F_SETFD, 0);
        if (!s.confined && chdir(dir.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envs.data());
        _exit(127);
    }
    if (pid < 0) return fail("start a process");
    // What the child owns is closed here at once: only the reading ends stay.
    for (int* fd : {&out_pipe[1], &result_pipe[1], &null_fd, &files_fd, &helper_fd})
        if (*fd >= 0) close_one(*fd);
    for (int& fd : mount_fds) close_one(fd);

    // The helper stops the command at the limit; this stops a sandbox that outlasts it.
    const auto deadline =
        start + std::chrono::milliseconds(static_cast<long long>((j.lim.wall_seconds + outer_grace_seconds) * 1000));
    const std::size_t result_cap = 64 + j.take.size() * (static_cast<std::size_t>(j.take_bytes) + 64);
    std::string result;
    int out_fd = out_pipe[0], res_fd = result_pipe[0];
    int status = 0;
    bool exited = false;
    char buf[65536];
    while (!exited || out_fd >= 0 || res_fd >= 0) {
        pollfd p[2] = {{out_fd, POLLIN, 0}, {res_fd, POLLIN, 0}};
        poll(p, 2, 20);
        if (out_fd >= 0 && p[0].revents) {
            const ssize_t n = read(out_fd, buf, sizeof buf);
            if (n > 0) {
                const std::size_t room = j.lim.output_cap - std::min(j.lim.output_cap, o.output.size());
                o.output.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
                // Endless printing: stop listening; its next write ends it.
                if (static_cast<std::size_t>(n) > room) o.output_cut = true;
            }
            if (n == 0 || (n < 0 && errno != EINTR) || o.output_cut) close_one(out_fd);
        }
        if (res_fd >= 0 && p[1].revents) {
            const ssize_t n = read(res_fd, buf, sizeof buf);
            if (n > 0)
                result.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n),
                                                         result_cap - std::min(result_cap, result.size())));
            if (n == 0 || (n < 0 && errno != EINTR)) close_one(res_fd);
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (std::chrono::steady_clock::now() > deadline) {
            if (!exited) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                exited = true;
            }
            o.killed_late = true;
            break;
        }
        // Once the sandbox has gone, what is left in the pipes is read and nothing more comes.
        if (exited && out_fd >= 0 && !(p[0].revents & POLLIN)) close_one(out_fd);
        if (exited && res_fd >= 0 && !(p[1].revents & POLLIN)) close_one(res_fd);
    }
    close_all();
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.started = parse_result(result, j, o);
    if (!o.started && !o.killed_late && o.output.empty())
        o.output = "the sandbox ended with status " + std::to_string(status) + "\n";
    return o;
}

bool identity_can_read(const sandbox& s, const std::string& dir)
{
    if (!s.as_root) return access(dir.c_str(), R_OK | X_OK) == 0;
    const pid_t pid = fork();
    if (pid == 0) _exit(drop_root(s) && access(dir.c_str(), R_OK | X_OK) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool confinement_available(sandbox& s, std::string& why)
{
    s.as_root = geteuid() == 0;
    if (!s.confined) {
        if (s.as_root) {
            why = "as root, programs are never run unconfined";
            return false;
        }
        return true;
    }
    s.bwrap = find_command("bwrap");
    if (s.bwrap.empty()) {
        why = "bubblewrap (bwrap) is not installed";
        return false;
    }
    const std::string t = find_command("true");
    job j;
    j.argv = {t.empty() ? "/bin/true" : t};
    j.lim.wall_seconds = 10;
    const outcome o = run_job(s, j);
    if (!o.started || o.exit_code != 0) {
        why =
            "a trial run in bubblewrap failed (it needs user namespaces, which a chroot or a setting such as "
            "kernel.unprivileged_userns_clone=0 takes away): " +
            (o.output.empty()
                 ? "it ended with status " + std::to_string(o.exit_code) + ", signal " + std::to_string(o.signal)
                 : o.output.substr(0, 400));
        while (!why.empty() && why.back() == '\n') why.pop_back();
        return false;
    }
    return true;
}

std::string find_command(const std::string& name)
{
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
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

}  // namespace genv_sandbox
