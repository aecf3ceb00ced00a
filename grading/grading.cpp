// Grading a program: sources checked, built and run in the sandbox on each script, pictures
// read by the strict reader and compared with the solution's, all in memory.
#include "grading.hpp"

#include "picture.hpp"
#include "script_protocol.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace genv_sandbox;

namespace genv_grade {

namespace {

// The file where the scripted-input library keeps the line it runs. No picture's name
// starts with a dot, so no picture can be it.
const char progress_file[] = ".progress";

// The extension is compared as written, so `main.CPP` is refused. A slash is not looked for here:
// `a/b.cpp` passes, and check_sources turns it away with a test of its own.
bool is_source_name(const std::string& name)
{
    const std::string ext = fs::path(name).extension().string();
    return !name.empty() && name[0] != '.' &&
           (ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".cc" || ext == ".hh");
}

// Splits the accepted names in two: these go on the compiler's command line, while headers are
// only laid beside them to be included.
bool is_compiled(const std::string& name)
{
    const std::string ext = fs::path(name).extension().string();
    return ext == ".cpp" || ext == ".cc";
}

// The files the script writes, in order; false with `why` for a name outside the folder.
bool script_pictures(const std::string& text, std::vector<std::string>& names, std::string& why)
{
    // The order of `names` is a contract: run_program asks for the files in this order, and
    // judge_pictures, set_solution and run match `taken[i]` to `names[i]` by position alone. A
    // file written twice gets one entry, at its first mention, so only what it holds at the end of
    // the run is looked at. A command with no file name after it is passed over.
    std::istringstream lines(text);
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        ++n;
        std::istringstream words(line);
        std::string cmd, file;
        if (!(words >> cmd)) continue;
        cmd = genv_script::lower(cmd);
        if ((cmd != genv_script::command::shot && cmd != genv_script::command::save) || !(words >> file)) continue;
        // Pictures are taken only from the program's own folder.
        if (file.find('/') != std::string::npos || file[0] == '.' || file[0] == '-') {
            why = "line " + std::to_string(n) + ": a picture must be a plain file name, not " + quote(file);
            return false;
        }
        if (std::find(names.begin(), names.end(), file) == names.end()) names.push_back(file);
    }
    return true;
}

// How a run ended, in words: for the solution, whose failure stops the grading.
std::string ending(const outcome& o)
{
    namespace st = genv_script::status;
    // Lateness is tested before the signal, so an outcome that carries both is reported as the
    // time limit and not as a crash.
    if (o.killed_late) return "still running at the time limit";
    if (o.signal) return signal_name(o.signal);
    switch (o.exit_code) {
        case st::bad_line:
            return "exit 2: a script line could not be carried out";
        case st::lines_unread:
            return "exit 3: it ended with script lines unread";
        case st::read_after_end:
            return "exit 4: it read on after the script ended";
        case st::timed_out:
            return "exit 5: it neither read input nor ended in time";
        default:
            return "exit " + std::to_string(o.exit_code);
    }
}

// Reduces an outcome to what judge, ended_well and where_stopped need. SIGXCPU is the signal the
// kernel sends when the CPU limit is reached, so it is marked apart from other signals.
run_end ending_of(const outcome& o)
{
    run_end e;
    e.started = o.started;
    e.killed_late = o.killed_late;
    e.exit_code = o.exit_code;
    e.signal = o.signal;
    e.cpu_limit = o.signal == SIGXCPU;
    return e;
}

// A signal wins over an exit code. A negative code gives an empty text, so nothing that looks like
// a real exit code is shown.
std::string exit_of(const outcome& o)
{
    return o.signal ? signal_name(o.signal) : o.exit_code >= 0 ? std::to_string(o.exit_code) : "";
}

// The line the progress file names: -1 when it is missing or not a number within the script.
// The program could write it itself: it only ever tells where that program's own run stopped.
int progress_line(const outcome& o, std::size_t at, std::size_t lines)
{
    // `at` is the number of pictures asked for, because run_program puts the progress file right
    // after them in the list.
    if (at >= o.taken.size() || o.taken[at].state != file_out::taken) return -1;
    const std::string& b = o.taken[at].bytes;
    long long n = -1;
    for (const char c : b) {
        if (c == ' ' || c == '\n') continue;
        // The range is tested before each further digit, which keeps `n` from overflowing however
        // long the file is. With 12 lines, "12" gives 1, then 12, and is returned; "1234" reaches
        // 123, and the 4 is then refused because 123 is already above 12.
        if (!std::isdigit(static_cast<unsigned char>(c)) || n > static_cast<long long>(lines)) return -1;
        n = (n < 0 ? 0 : n * 10) + (c - '0');
    }
    // An empty or blank file leaves `n` at -1 and so ends as -1 too.
    return n >= 0 && n <= static_cast<long long>(lines) ? static_cast<int>(n) : -1;
}


// Words split as pkg-config quotes them: a backslash escapes the next character, and
// quotes group; no shell ever sees them.
std::vector<std::string> split_flags(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    bool in_word = false;
    char quote_char = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes white space is ordinary text. A backslash escapes only within double
        // quotes; within single quotes it stands for itself.
        if (quote_char) {
            if (c == quote_char)
                quote_char = 0;
            else if (c == '\\' && quote_char == '"' && i + 1 < text.size())
                w += text[++i];
            else
                w += c;
        } else if (c == '\\' && i + 1 < text.size()) {
            w += text[++i];
            in_word = true;
        } else if (c == '\'' || c == '"') {
            quote_char = c;
            in_word = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (in_word) words.push_back(w);
            w.clear();
            in_word = false;
        } else {
            w += c;
            in_word = true;
        }
    }
    // The last word has no white space after it to close it, so it is added here; a quote left
    // open ends with the text in the same way.
    if (in_word) words.push_back(w);
    return words;
}

// A command of the grader's own (pkg-config), run without a shell: its output, or false.
bool command_output(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, std::string& out)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the command. The copies dup2 makes do not carry
    // the flag, so its stdout and stderr stay open across the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) env_s.push_back(*e);
    env_s.insert(env_s.end(), extra_env.begin(), extra_env.end());
    // The argument arrays are built before the fork, so that the child has only to redirect its
    // output and start the command. They point into `argv` and `env_s`, which must outlive them.
    const std::vector<char*> args = c_strings(argv), envs = c_strings(env_s);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        // Errors go down the same pipe, so on failure `out` holds the command's own message, which
        // open puts into `why`.
        dup2(fds[1], STDERR_FILENO);
        execvpe(args[0], args.data(), envs.data());
        // Reached only when the command could not be started. _exit leaves without running the
        // parent's exit handlers or flushing its buffered output a second time.
        _exit(127);
    }
    // The parent must drop its write end first: while it is open, read would never see the end of
    // the output and the loop would wait for ever.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 && out.size() < (1 << 20))
        out.append(buf, static_cast<std::size_t>(n));
    // Closed before waiting: if the loop stopped at the 1 MiB bound, a command still writing gets
    // an error or SIGPIPE instead of blocking on a full pipe while waitpid waits for it.
    close(fds[0]);
    int status = 0;
    // A failed fork also comes through here, since `pid` is then -1 and the test ends before
    // waitpid.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where genv-script.pc lies when this program runs from its installed place.
std::string installed_pc_path()
{
    // Works from the running program's own path, not the current folder. If the two macros were
    // `..` and `lib`, /opt/g/bin/tool would give /opt/g/lib/pkgconfig; the `..` is removed in the
    // text alone, without a look at the disk. An unreadable link gives an empty path.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    return (exe.parent_path() / GENV_BIN_TO_PREFIX / GENV_LIBDIR / "pkgconfig").lexically_normal().string();
}

// One wording for each place where the sandbox reports a fault of its own, so that it is not taken
// for a mistake of the student's.
std::string grader_fault(const std::string& fault) { return "the grader " + fault + ": grade this program again\n"; }

}  // namespace

// ---- Checks and helpers ----


bool check_script(const script& s, std::string& why)
{
    // A script's name labels its output and finds its run again in public_view, so it may not be
    // empty.
    if (s.name.empty() || s.name.find('/') != std::string::npos || s.name.find('\0') != std::string::npos) {
        why = "a script needs a plain name, not " + printable(quote(s.name));
        return false;
    }
    // The list is thrown away: the call is made for its check of the picture names, and
    // set_solution and run collect the names again for themselves.
    std::vector<std::string> names;
    return script_pictures(s.text, names, why);
}

// `why` is also the result: each fault is added to it and true means it stayed empty, so the
// caller must pass it in empty. Most faults only skip their file, so that one answer lists several
// of them; too many files, or too many bytes in all, end the check at once.
bool check_sources(const std::vector<source_file>& files, std::string& why)
{
    if (files.size() > max_source_files) {
        why = "too many source files: " + std::to_string(files.size()) + ", where at most " +
              std::to_string(max_source_files) + " are taken\n";
        return false;
    }
    std::vector<std::string> names;
    long long total = 0;
    bool any_cpp = false;
    for (const source_file& f : files) {
        const std::string name = printable(quote(f.name));
        if (!is_source_name(f.name) || f.name.find('/') != std::string::npos ||
            f.name.find('\0') != std::string::npos) {
            why += name + " is not the plain name of a source file (.cpp, .cc, .hpp, .hh or .h)\n";
            continue;
        }
        if (std::find(names.begin(), names.end(), f.name) != names.end()) {
            why += name + " is given twice\n";
            continue;
        }
        // Recorded before the size is checked, so a second file of the same name is reported as a
        // duplicate even when the first was too large.
        names.push_back(f.name);
        const auto size = static_cast<long long>(f.text.size());
        if (size > max_source_bytes) {
            why += name + " is too large for a source file (" + std::to_string(size) + " bytes)\n";
            continue;
        }
        total += size;
        if (total > max_sources_bytes) {
            why += "the source files together are larger than " + std::to_string(max_sources_bytes >> 20) +
                   " MiB, at " + name + "\n";
            break;
        }
        any_cpp = any_cpp || is_compiled(f.name);
    }
    // Said only when nothing else is wrong: the one .cpp file may be among those just refused, and
    // this line would then mislead.
    if (!any_cpp && why.empty()) why = "no .cpp file among the sources\n";
    return why.empty();
}

// A student's sources: plain files with a C++ name, read by the grader; a name never
// reaches the compiler as an option.
bool read_sources(const std::string& dir, std::vector<source_file>& files, std::string& why)
{
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    if (ec) {
        why = "cannot list " + dir + ": " + ec.message() + "\n";
        return false;
    }
    // Other files are dropped before the count, so pictures or project files in the folder do not
    // use up the limit on sources.
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !is_source_name(n); }),
                names.end());
    if (names.size() > max_source_files) {
        why = "too many source files: " + std::to_string(names.size()) + ", where at most " +
              std::to_string(max_source_files) + " are taken\n";
        return false;
    }
    // A folder is listed in no fixed order; sorting makes the compiler's command line and the
    // messages the same on each run.
    std::sort(names.begin(), names.end());
    bool any_cpp = false;
    long long total = 0;
    for (const std::string& name : names) {
        int error = 0;
        long long size = 0;
        // The bound for one file shrinks as the total grows: with a total limit of 100 and 70
        // already read, at most 30 more bytes are taken, even if a single file may be 50.
        const long long room = std::min(max_source_bytes, max_sources_bytes - total);
        file_out f = read_plain(dir + "/" + name, room, error, size);
        if (f.state == file_out::missing && error == ELOOP) continue;  // a link: the student's own files only
        if (f.state == file_out::not_plain) continue;
        // `too_big` has two causes, as `room` is the smaller of two limits. A size above the limit
        // for one file blames that file and the loop goes on; otherwise the total ran out and
        // reading stops.
        if (f.state == file_out::too_big && size > max_source_bytes) {
            why += printable(quote(name)) + " is too large for a source file (" + std::to_string(size) + " bytes)\n";
            continue;
        }
        if (f.state == file_out::too_big) {
            why += "the source files together are larger than " + std::to_string(max_sources_bytes >> 20) +
                   " MiB, at " + printable(quote(name)) + "\n";
            break;
        }
        total += static_cast<long long>(f.bytes.size());
        // A file that fails to read makes the whole call false through `why`, even if some of its
        // bytes came and are added below. Grading the rest could show build errors that are not
        // the student's.
        if (error != 0) why += "cannot read " + printable(quote(name)) + ": " + std::strerror(error) + "\n";
        if (f.state == file_out::missing) continue;
        files.push_back({name, std::move(f.bytes)});
        any_cpp = any_cpp || is_compiled(name);
    }
    if (!any_cpp && why.empty()) why = "no .cpp file in " + dir + "\n";
    return why.empty();
}

result public_view(const result& r)
{
    // Works on a copy, so the full result stays with the caller. Verdicts, counts, exit texts,
    // times and notes are kept for hidden scripts too; what goes is their output, their pictures
    // and the place in the script where the run stopped.
    result v = r;
    const auto hidden = [&](const std::string& script) {
        for (const script_run& sr : r.runs)
            if (sr.script == script) return !sr.is_public;
        return false;
    };
    // The joined output mixes public and hidden runs, so it is emptied and put together again from
    // the public ones, with the same labels as grade uses.
    v.run_output.clear();
    for (script_run& sr : v.runs) {
        if (sr.is_public) {
            v.run_output += v.runs.size() > 1 ? "[" + sr.script + "]\n" + sr.output : sr.output;
            continue;
        }
        sr.output.clear();
        sr.where.line = 0;
        sr.where.text.clear();
    }
    for (picture_row& p : v.pictures) {
        if (!hidden(p.script)) continue;
        p.expected.clear();
        p.got.clear();
        p.diff.clear();
    }
    // The result's own `where` is a copy of one run's, so clearing the runs above does not reach
    // it.
    if (v.stopped && hidden(v.where.script)) {
        v.where.line = 0;
        v.where.text.clear();
    }
    return v;
}

// ---- The grader ----

bool grader::open(const settings& s, std::string& why)
{
    // Must succeed before anything is built or run: it fills the sandbox, the compiler's path, the
    // library's flags and the list of readable paths that build and run_program use. The order
    // counts, as the compiler has to be found before `readable` is started with it.
    set = s;
    if (set.cxx.empty()) {
        // The compiler named in the settings comes first, then a CXX that is set and not empty,
        // then `c++`.
        const char* env_cxx = std::getenv("CXX");
        set.cxx = env_cxx && *env_cxx ? env_cxx : "c++";
    }
    if (set.pc_path.empty()) set.pc_path = installed_pc_path();
    box = sandbox{};
    box.confined = !set.unconfined;
    box.scratch = set.scratch;
    if (!confinement_available(box, why)) {
        why = "cannot confine student programs: " + why + ".";
        if (!box.as_root && box.confined) why += "\nRun with --unconfined to grade anyway, trusting every program.";
        return false;
    }
    if (set.unconfined) {
        std::error_code ec;
        // The result of create_directories is ignored on purpose by the comma: it is false for a
        // folder that already exists. Whether a folder is there afterwards decides.
        if (set.scratch.empty() || (fs::create_directories(set.scratch, ec), !fs::is_directory(set.scratch, ec))) {
            why = "no folder to run unconfined programs in: " + set.scratch;
            return false;
        }
    }
    cxx = find_command(set.cxx);
    if (cxx.empty()) {
        why = "no C++ compiler " + set.cxx;
        return false;
    }
    // A compiler outside /usr is shown to the builds where it lies: the file alone, never the
    // folder beside it, which may hold anything of the teacher's.
    cxx = fs::absolute(cxx).lexically_normal().string();
    readable.clear();
    lib_flags.clear();
    const std::string where = fs::path(cxx).parent_path().string();
    // `rfind(x, 0) == 0` asks whether the text starts with x. /usr/bin/g++ adds nothing here,
    // while /opt/cc/bin/g++ is added as a single file.
    if (where.rfind("/usr/", 0) != 0 && where != "/bin" && where != "/sbin") readable.push_back(cxx);

    // The flags for the scripted-input library, from its pkg-config file. pkg-config quotes
    // a space in the folder of a .pc file, but not a quote, which then breaks its own
    // reading of the flags: the folder is given to it quoted already.
    std::string flags, quoted_dir;
    for (const char c : set.pc_path) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string("/._-+").find(c) == std::string::npos)
            quoted_dir += '\\';
        quoted_dir += c;
    }
    if (!command_output(
            {"pkg-config", "--define-variable=pcfiledir=" + quoted_dir, "--cflags", "--libs", "genv-script"},
            {"PKG_CONFIG_PATH=" + set.pc_path}, flags)) {
        why = "cannot find the installed genv-script library in " + set.pc_path + ":\n" + flags +
              "Give its pkgconfig folder with --pkg-config-path.";
        return false;
    }
    // Only -I and -L name folders to be shown. Cleaning the path turns
    // `-I/opt/g/lib/pkgconfig/../../include` into `-I/opt/g/include`, and the flag and the
    // readable entry must hold the same text, or the compiler would look in a folder it was not
    // given.
    for (std::string w : split_flags(flags)) {
        if (w.rfind("-I", 0) == 0 || w.rfind("-L", 0) == 0) {
            // Each folder is shown to the build on its own, so no path may pass through another.
            const std::string dir = fs::path(w.substr(2)).lexically_normal().string();
            w = w.substr(0, 2) + dir;
            readable.push_back(dir);
        }
        lib_flags.push_back(w);
    }
    // As root the builds run as another user, who must be able to read the library.
    for (const std::string& dir : readable) {
        // The list holds the compiler as well when it lies outside the system folders, so it is
        // tested here too. Finding this out now gives one clear message in place of a failed build
        // for each student.
        if (!identity_can_read(box, dir)) {
            why = dir + " cannot be read by user " + std::to_string(box.uid) +
                  ", who builds the programs; install genv where every user can read it";
            return false;
        }
    }
    return true;
}

std::vector<std::string> grader::base_env() const
{
    // A fixed list and not a copy of the grader's environment: its variables do not reach the
    // programs, and compiler messages come in the same language on each machine.
    return {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
}

// Three endings are told apart: refused sources or a failed compile leave `ok` false with the
// reason in `output`, a sandbox fault also sets `fault`, and success carries the program's bytes.
// Those bytes are all that is kept, and run_program lays them out anew for each run.
built grader::build(const std::vector<source_file>& files) const
{
    built b;
    if (!check_sources(files, b.output)) return b;
    job j;
    // Warnings are shown, never fatal.
    j.argv = {cxx, "-std=c++17", "-Wall", "-o", "program"};
    for (const source_file& f : files) {
        // `./` first: a name such as @opts.cpp or -wrapper.cpp is a file, never an option.
        if (is_compiled(f.name)) j.argv.push_back("./" + f.name);
    }
    // The library flags follow the sources because a linker resolves symbols from left to right
    // and may drop a library that nothing before it needed.
    j.argv.insert(j.argv.end(), lib_flags.begin(), lib_flags.end());
    j.env = base_env();
    // Headers go in as well, though they are not on the command line, so that the sources can
    // include them.
    for (const source_file& f : files) j.files.push_back({f.name, f.text, false});
    j.readable = readable;
    j.take = {"program"};
    j.take_bytes = max_program_bytes;
    j.lim.cpu_seconds = 120;
    j.lim.wall_seconds = 180;
    // The LL matters: 4 shifted by 30 is 4294967296, which does not fit a 32-bit int.
    j.lim.memory_bytes = 4LL << 30;
    j.lim.file_bytes = 512LL << 20;
    j.lim.folder_bytes = 768LL << 20;
    j.lim.open_files = 256;
    j.lim.processes = 256;
    outcome o = run_job(box, j);
    if (!o.fault.empty()) {
        b.fault = true;
        b.output = grader_fault(o.fault);
        return b;
    }
    b.output = o.output;
    if (o.killed_late) b.output += "\n[the build took too long]\n";
    // An exit code of 0 is not enough: the program file must also have been brought back whole, or
    // there would be nothing to run.
    b.ok = o.started && o.exit_code == 0 && o.taken.size() == 1 && o.taken[0].state == file_out::taken;
    if (b.ok) b.program = std::move(o.taken[0].bytes);
    return b;
}

outcome grader::run_program(const std::string& program, const script& s, const std::vector<std::string>& take,
                            long long take_bytes) const
{
    // The one way a program is run, for the solution, for students and for free runs alike, so
    // that they all meet the same environment and limits.
    job j;
    j.argv = {"./program"};
    j.env = base_env();
    // SDL's dummy drivers need no screen or sound device, so the programs run on a machine without
    // a display.
    j.env.push_back("SDL_VIDEODRIVER=dummy");
    j.env.push_back("SDL_AUDIODRIVER=dummy");
    j.env.push_back("GENV_SCRIPT=script.txt");
    j.env.push_back("GENV_SCRIPT_TIMEOUT=" + std::to_string(set.timeout));
    j.env.push_back(std::string(genv_script::progress_variable) + "=" + progress_file);
    j.files = {{"program", program, true}, {"script.txt", s.text, false}};
    j.take = take;
    // Added last, so the pictures keep their positions and the progress file is found at the index
    // equal to their number.
    j.take.push_back(progress_file);
    j.take_bytes = take_bytes;
    // The script's own limit comes first; these catch a program that gets round it.
    // The wall-clock limit comes before the CPU limit, which a single busy thread can never
    // reach first: the kernel's kill at the CPU limit would read as a crash.
    j.lim.wall_seconds = 2 * set.timeout + 10;
    // With a timeout of 10, the wall-clock limit is 30 seconds and the CPU limit 35.
    j.lim.cpu_seconds = static_cast<int>(j.lim.wall_seconds) + 5;
    // Set for student runs but not in build, where the compiler driver has to start the compiler
    // proper, the assembler and the linker.
    j.lim.no_new_processes = true;
    return run_job(box, j);
}

bool grader::set_solution(const std::vector<source_file>& files, const std::vector<script>& scripts, std::string& why)
{
    // Must return true before grade is called. `scripts_`, `pictures` and `expected` run in
    // parallel, one entry a script, while `expected_rows` is flat, one row a picture across all
    // scripts. After a failure they may be filled only in part, and grade would then index past
    // the end of `expected`.
    scripts_.clear();
    pictures.clear();
    expected.clear();
    expected_rows.clear();
    if (scripts.empty()) {
        why = "no script to grade on";
        return false;
    }
    for (const script& s : scripts) {
        std::vector<std::string> names;
        if (!check_script(s, why) || !script_pictures(s.text, names, why)) {
            why = s.name + ", " + why;
            return false;
        }
        for (const script& t : scripts_) {
            if (t.name == s.name) {
                why = "two scripts are named " + printable(quote(s.name));
                return false;
            }
        }
        scripts_.push_back(s);
        pictures.push_back(names);
    }
    // Built once, and only after all the scripts have passed their checks, which cost far less
    // than a compile.
    const built b = build(files);
    if (!b.ok) {
        why = "the solution does not build:\n" + b.output;
        return false;
    }
    for (std::size_t k = 0; k < scripts_.size(); ++k) {
        const script& s = scripts_[k];
        const outcome o = run_program(b.program, s, pictures[k], max_solution_picture);
        if (!o.started || o.exit_code != 0) {
            why = "the solution fails the script";
            if (scripts_.size() > 1) why += " " + s.name;
            why += " (" + ending(o) + "):\n" + quote(o.output);
            if (o.output.size() > quoted) why += "\n" + o.output.substr(quoted, 4000);
            return false;
        }
        // Added even for a script without pictures, so that `expected[k]` exists for each k.
        expected.emplace_back();
        for (std::size_t i = 0; i < pictures[k].size(); ++i) {
            genv_bmp::picture e;
            const file_out& f = o.taken[i];
            // One unreadable picture stops everything: without it there is nothing to hold the
            // students' pictures against.
            if (f.state != file_out::taken || !genv_bmp::read(f.bytes, e, &why)) {
                why = "the solution wrote no readable picture " + pictures[k][i];
                return false;
            }
            picture_row row;
            row.script = s.name;
            row.name = pictures[k][i];
            // Encoded again as plain 24-bit, in whatever form the solution saved it. This has to
            // come before the move below, which empties `e`.
            row.expected = genv_bmp::encode(e);
            expected_rows.push_back(row);
            expected[k].push_back(std::move(e));
        }
    }
    return true;
}

// Each picture the program left, read by the strict reader and compared with the solution's.
void grader::judge_pictures(const outcome& o, std::size_t k, script_run& sr, result& r) const
{
    const std::vector<std::string>& names = pictures[k];
    std::size_t first_row = 0;
    // Turns a script's number into a place in the flat row list: with 2 and 3 pictures in the
    // first two scripts, the third one's rows start at 5.
    for (std::size_t i = 0; i < k; ++i) first_row += pictures[i].size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        picture_row row;
        row.script = scripts_[k].name;
        row.name = names[i];
        row.expected = expected_rows[first_row + i].expected;
        const genv_bmp::picture& want = expected[k][i];
        // A run may bring back fewer entries than were asked for; a null pointer then reads as a
        // picture not written.
        const file_out* f = i < o.taken.size() ? &o.taken[i] : nullptr;
        genv_bmp::picture got;
        // Each side within its bound, so that the difference, over the box that holds both
        // pictures, is bounded too: a picture one pixel wide and very tall is refused.
        const int most_w = static_cast<int>(picture_size_factor * want.w);
        const int most_h = static_cast<int>(picture_size_factor * want.h);
        // The size in the header is looked at before read is called, so an oversized claim is
        // refused without allocating its pixels. A BMP height may be negative, for rows stored
        // from the top, hence the test against `-most_h` as well.
        int claimed_w = 0, claimed_h = 0;
        std::string why;
        if (!f || f->state == file_out::missing) {
            row.note = "not written";
        } else if (f->state == file_out::not_plain) {
            row.note = "not a plain file";
        } else if (f->state == file_out::too_big) {
            row.note = "much larger than the solution's picture";
        } else if (genv_bmp::claimed_size(f->bytes, claimed_w, claimed_h) &&
                   (claimed_w > most_w || claimed_h > most_h || claimed_h < -most_h)) {
            // Widened before abs because the lowest int, -2147483648, has no positive counterpart
            // in an int.
            row.note = "much larger than the solution's picture (" + std::to_string(claimed_w) + " x " +
                       std::to_string(std::abs(static_cast<long long>(claimed_h))) + ")";
        } else if (!genv_bmp::read(f->bytes, got, &why, static_cast<long long>(most_w) * most_h)) {
            row.note = "not a readable picture (" + why + ")";
        } else {
            // Written again by the grader: what is shown is a picture, whatever the file was.
            row.got = genv_bmp::encode(got);
            const genv_tools::comparison c = genv_tools::compare(want, got);
            // The tolerance decides the match, not the note: with a tolerance of 5, 3 differing
            // pixels count as matched, yet the note says 3 and the difference picture is kept.
            row.matched = c.differing <= set.tolerance;
            row.note = c.differing == 0 ? "same" : std::to_string(c.differing) + " pixels differ";
            if (c.differing > 0) row.diff = genv_bmp::encode(c.diff);
        }
        // Adds 1 for a match and 0 otherwise.
        sr.matched += row.matched;
        r.pictures.push_back(std::move(row));
    }
    r.matched += sr.matched;
}

result grader::grade(const std::vector<source_file>& files) const
{
    result r;
    // Counted before the build, so a program that does not compile still shows how many pictures
    // it was graded on.
    for (const std::vector<std::string>& p : pictures) r.total += static_cast<int>(p.size());
    const built b = build(files);
    r.build_output = b.output;
    // Tested before `ok`, which is false in both cases: a fault of the grader must not be given to
    // the student as a build error.
    if (b.fault) {
        r.verdict = verdict::grader_error;
        return r;
    }
    if (!b.ok) {
        r.verdict = verdict::build_error;
        return r;
    }
    for (std::size_t k = 0; k < scripts_.size(); ++k) {
        const script& s = scripts_[k];
        // Each picture may be a few times the solution's largest, at 32 bits a pixel.
        long long take_bytes = 0;
        for (const genv_bmp::picture& e : expected[k])
            take_bytes =
                std::max(take_bytes, genv_bmp::max_file_bytes(picture_size_factor * picture_size_factor * e.w * e.h));
        const outcome o = run_program(b.program, s, pictures[k], take_bytes);
        script_run sr;
        sr.script = s.name;
        sr.is_public = s.is_public;
        sr.total = static_cast<int>(pictures[k].size());
        // A fault in a later script also throws away what earlier ones earned, so that no partial
        // score is taken for the real one. The total and the build output stay.
        if (!o.fault.empty()) {
            r.verdict = verdict::grader_error;
            r.run_output = grader_fault(o.fault);
            r.runs.clear();
            r.pictures.clear();
            r.matched = 0;
            r.exit.clear();
            r.stopped = false;
            return r;
        }
        sr.output = o.output;
        if (o.output_cut) sr.output += "\n[output cut at 1 MiB]\n";
        if (!o.started) sr.output += "\n[it could not be started]\n";
        sr.seconds = o.seconds;
        sr.exit = exit_of(o);
        const run_end e = ending_of(o);
        // Comes before judge, which needs the `sr.matched` counted here. A run that crashed or was
        // stopped still has the pictures it left compared.
        judge_pictures(o, k, sr, r);
        sr.verdict = judge(e, sr.matched, sr.total);
        if (!ended_well(e)) {
            sr.stopped = true;
            sr.where = where_stopped(s.name, s.text, o.output, e, progress_line(o, pictures[k].size(), script_lines(s.text).size()));
        }
        r.seconds += sr.seconds;
        r.run_output += scripts_.size() > 1 ? "[" + s.name + "]\n" + sr.output : sr.output;
        // The first of the worst runs speaks for the program.
        if (k == 0 || sr.verdict > r.verdict) {
            r.verdict = sr.verdict;
            r.exit = sr.exit;
            r.stopped = sr.stopped;
            r.where = sr.where;
        }
        // Moved in last, since the lines above still read from `sr`.
        r.runs.push_back(std::move(sr));
    }
    return r;
}

result grader::grade_folder(const std::string& dir) const
{
    std::error_code ec;
    // A link would grade someone else's folder, the solution's say.
    if (fs::is_symlink(fs::symlink_status(dir, ec))) {
        result r;
        for (const std::vector<std::string>& p : pictures) r.total += static_cast<int>(p.size());
        r.verdict = verdict::refused;
        r.build_output = "the student's folder is a link, not a folder of their own: refused\n";
        return r;
    }
    std::vector<source_file> files;
    std::string why;
    if (!read_sources(dir, files, why)) {
        result r;
        // The total is filled in here as well, because grade, which counts it otherwise, is not
        // reached.
        for (const std::vector<std::string>& p : pictures) r.total += static_cast<int>(p.size());
        r.verdict = verdict::build_error;
        r.build_output = why;
        return r;
    }
    return grade(files);
}

free_run grader::run(const std::string& program, const script& s) const
{
    // Runs an already built program on a script without comparing anything, so it needs open but
    // not set_solution. The script is checked here because it may be one that set_solution has
    // never seen.
    free_run f;
    std::vector<std::string> names;
    std::string why;
    if (!check_script(s, why) || !script_pictures(s.text, names, why)) {
        f.verdict = verdict::grader_error;
        f.output = why;
        return f;
    }
    const outcome o = run_program(program, s, names, max_solution_picture);
    if (!o.fault.empty()) {
        f.verdict = verdict::grader_error;
        f.output = grader_fault(o.fault);
        return f;
    }
    f.output = o.output;
    if (o.output_cut) f.output += "\n[output cut at 1 MiB]\n";
    f.seconds = o.seconds;
    f.exit = exit_of(o);
    const run_end e = ending_of(o);
    if (!ended_well(e)) {
        // With 0 of 0 pictures the verdict rests on how the run ended. A run that ended well
        // leaves `f.verdict` at its initial value.
        f.verdict = judge(e, 0, 0);
        f.stopped = true;
        f.where = where_stopped(s.name, s.text, o.output, e, progress_line(o, names.size(), script_lines(s.text).size()));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        left_picture p;
        p.name = names[i];
        const file_out* t = i < o.taken.size() ? &o.taken[i] : nullptr;
        genv_bmp::picture got;
        // Each picture ends with either a note that says why it cannot be shown or its bytes
        // encoded anew. The division by 4 turns the limit in bytes into one in pixels at 32 bits
        // each: 4096 bytes would allow 1024 pixels.
        if (!t || t->state == file_out::missing)
            p.note = "not written";
        else if (t->state != file_out::taken)
            p.note = t->state == file_out::too_big ? "too large" : "not a plain file";
        else if (!genv_bmp::read(t->bytes, got, &why, max_solution_picture / 4))
            p.note = "not a readable picture (" + why + ")";
        else
            p.bmp = genv_bmp::encode(got);
        f.pictures.push_back(std::move(p));
    }
    return f;
}

}  // namespace genv_grade
