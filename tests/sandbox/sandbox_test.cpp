// The sandbox from inside: the calls it refuses, the caller's keyring, and the descriptors
// a job holds. This program is also the probe it runs in the sandbox, and the helper.
#include "sandbox.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Checks a sandbox by running a copy of this same binary inside it and comparing what the copy
// prints with what is expected. Each test builds a job with probe(), hands it to run_job with the
// box that SetUp checked, and reads the outcome. Inside, main() sees the flag in argv and runs the
// matching probe instead of the tests. The flag strings and the printed "name errno" lines are
// therefore a contract between the two sides. Some tests also change state of the calling process,
// its session keyring or its descriptor limit.
const char try_calls_flag[] = "--try-calls";

// Inside: each call, and the errno it ended with (0: it went through).
int try_calls()
{
    // errno is read only when the call failed, as a successful call leaves an older value in it.
    const auto report = [](const char* name, long r) { std::printf("%s %d\n", name, r < 0 ? errno : 0); };
    report("keyctl", syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0));
    report("add_key", syscall(SYS_add_key, "user", "genv-probe", "x", 1, KEY_SPEC_SESSION_KEYRING));
    report("request_key", syscall(SYS_request_key, "user", "genv-sandbox-test", nullptr, 0));
    char params[120] = {};  // io_uring_params
    report("io_uring_setup", syscall(SYS_io_uring_setup, 1, params));
    report("io_uring_enter", syscall(SYS_io_uring_enter, 0, 0, 0, 0, nullptr, 0));
    report("io_uring_register", syscall(SYS_io_uring_register, 0, 0, nullptr, 0));
    report("inotify_init1", syscall(SYS_inotify_init1, 0));
    report("fanotify_init", syscall(SYS_fanotify_init, 0, 0));
    report("memfd_create", syscall(SYS_memfd_create, "x", 0));
    report("socket_inet", socket(AF_INET, SOCK_DGRAM, 0));
    report("socket_unix", socket(AF_UNIX, SOCK_STREAM, 0));
#if defined(__x86_64__)
    report("inotify_init", syscall(SYS_inotify_init));
    // Bit 0x40000000 marks an x32 call on x86-64, so a filter that compares plain call numbers
    // only would not recognise this as socket.
    report("x32_socket", syscall(0x40000000 | SYS_socket, AF_INET, SOCK_DGRAM, 0));
#endif
    return 0;
}

std::string own_program()
{
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Sandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!genv_sandbox::confinement_available(box, why)) {
            const char* need = std::getenv("GENV_TEST_CONFINE");
            // GENV_TEST_CONFINE=required turns the skip into a failure, so a machine that is meant
            // to confine cannot pass by running nothing. Either way the test body does not run.
            if (need && std::string(need) == "required") FAIL() << "cannot confine here: " << why;
            GTEST_SKIP() << "programs cannot be confined here: " << why;
        }
    }

    // A job that runs this program in the sandbox with `arg`.
    genv_sandbox::job probe(const std::string& arg) const
    {
        genv_sandbox::job j;
        j.argv = {"./probe", arg};
        j.files = {{"probe", own_program(), true}};
        return j;
    }

    genv_sandbox::sandbox box;
};

TEST_F(Sandbox, RefusesWhatReachesOutside)
{
    const genv_sandbox::outcome o = genv_sandbox::run_job(box, probe(try_calls_flag));
    ASSERT_TRUE(o.started) << o.output;
    ASSERT_EQ(o.exit_code, 0) << o.output;
    std::map<std::string, int> got;
    std::istringstream lines(o.output);
    std::string name;
    int error = 0;
    while (lines >> name >> error) got[name] = error;
    // The exact errno matters, not just failure: io_uring_enter on descriptor 0, for one, would
    // fail outside the sandbox too, but with another error.
    const struct {
        const char* call;
        int error;
    } want[] = {
        {"keyctl", ENOSYS},
        {"add_key", ENOSYS},
        {"request_key", ENOSYS},
        {"io_uring_setup", ENOSYS},
        {"io_uring_enter", ENOSYS},
        {"io_uring_register", ENOSYS},
        {"inotify_init1", ENOSYS},
        {"fanotify_init", ENOSYS},
        {"memfd_create", ENOSYS},
        {"socket_inet", EACCES},
        {"socket_unix", 0},
#if defined(__x86_64__)
        {"inotify_init", ENOSYS},
        {"x32_socket", ENOSYS},
#endif
    };
    for (const auto& w : want) {
        // Checked before got[] is used, since indexing a missing name would insert 0, which reads
        // as a call that went through.
        ASSERT_TRUE(got.count(w.call)) << w.call << " was not tried: " << o.output;
        EXPECT_EQ(got[w.call], w.error) << w.call << ": " << std::strerror(got[w.call]);
    }
}

TEST_F(Sandbox, LeavesTheCallersKeyringAlone)
{
    // A keyring of this test's own, holding one key, as a teacher's login would.
    ASSERT_GE(syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, "genv-sandbox-test"), 0) << std::strerror(errno);
    const std::string secret = "the teacher's key";
    const long key =
        syscall(SYS_add_key, "user", "genv-sandbox-test", secret.data(), secret.size(), KEY_SPEC_SESSION_KEYRING);
    ASSERT_GE(key, 0) << std::strerror(errno);
    const genv_sandbox::outcome o = genv_sandbox::run_job(box, probe(try_calls_flag));
    ASSERT_TRUE(o.started) << o.output;
    char back[64] = {};
    EXPECT_EQ(syscall(SYS_keyctl, KEYCTL_READ, key, back, sizeof back), static_cast<long>(secret.size()));
    EXPECT_EQ(std::string(back), secret);
    // The session keyring holds that one key and no other.
    std::int32_t ids[8] = {};
    // Reading a keyring gives 32-bit key ids: one key is 4 bytes. Had the probe's add_key reached
    // this keyring, the result would be 8.
    EXPECT_EQ(syscall(SYS_keyctl, KEYCTL_READ, KEY_SPEC_SESSION_KEYRING, ids, sizeof ids),
              static_cast<long>(sizeof ids[0]));
    EXPECT_EQ(ids[0], key);
}

// The lowest descriptor free now: a limit there lets no new one be opened.
int lowest_free_descriptor()
{
    const int fd = dup(0);
    close(fd);
    return fd;
}

class DescriptorLimit {
public:
    // The limit is one above the highest number a descriptor may get. Only the soft limit is
    // lowered: an unprivileged process could not raise the hard one again.
    explicit DescriptorLimit(rlim_t n)
    {
        getrlimit(RLIMIT_NOFILE, &old);
        const rlimit r{n, old.rlim_max};
        setrlimit(RLIMIT_NOFILE, &r);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &old); }

private:
    rlimit old{};
};

TEST_F(Sandbox, HoldsFewDescriptorsHoweverManyFiles)
{
    // Built before the limit is set, as reading this program needs a descriptor too. The files are
    // probe, h0 to h297 and two odd names: 1 + 298 + 2 = 301.
    genv_sandbox::job j = probe("--count-files");
    for (int i = 0; i < 298; ++i) j.files.push_back({"h" + std::to_string(i) + ".hpp", "// one line\n", false});
    // Names that are plain all the same.
    j.files.push_back({"with space.hpp", "", false});
    j.files.push_back({"new\nline 644 9\n.hpp", "x", false});
    genv_sandbox::outcome o;
    {
        // Leaves room for at most 16 new descriptors, far fewer than one per file.
        const DescriptorLimit few(static_cast<rlim_t>(lowest_free_descriptor() + 16));
        o = genv_sandbox::run_job(box, j);
    }
    ASSERT_TRUE(o.started) << o.fault << o.output;
    EXPECT_EQ(o.output, "301\n");
}

TEST_F(Sandbox, SaysWhenTheHostRunsOutOfDescriptors)
{
    genv_sandbox::outcome o;
    {
        const DescriptorLimit none(static_cast<rlim_t>(lowest_free_descriptor()));
        o = genv_sandbox::run_job(box, probe(try_calls_flag));
    }
    EXPECT_FALSE(o.started);
    EXPECT_EQ(o.fault, "ran out of open files");
}

}  // namespace

int main(int argc, char* argv[])
{
    // The flags are handled before GoogleTest starts; otherwise the copy in the sandbox would run
    // the tests again.
    if (argc >= 2 && std::strcmp(argv[1], genv_sandbox::helper_flag) == 0)
        return genv_sandbox::sandbox_helper(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], try_calls_flag) == 0) return try_calls();
    if (argc >= 2 && std::strcmp(argv[1], "--count-files") == 0) {
        int n = 0;
        // Counts directory entries, not printed lines, so the name with line breaks in it still
        // counts once.
        for (const auto& e : std::filesystem::directory_iterator(".")) n += e.is_regular_file();
        std::printf("%d\n", n);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
