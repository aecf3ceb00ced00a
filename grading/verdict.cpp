/*
 * Turns how a scripted run ended into a verdict and into words about where it stopped, and makes
 * text fit to show. judge and ended_well both rest on ending_verdict, so pictures count only after
 * a good ending. where_stopped sorts the same endings in branches of its own, so a change to how
 * endings are classed belongs in both places. Text taken from the script or the output is cut by
 * quote first and escaped by printable afterwards, so that no escape is cut in half.
 */
#include "verdict.hpp"

#include "script_protocol.hpp"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <sstream>

namespace genv_grade {

namespace {

// Why the scripted-input library could not carry out a line: the end of the last message it
// wrote, "genv script, line N (...): why".
std::string bad_line_reason(const std::string& output)
{
    const std::string mark = "genv script, line ";
    // The mark counts only at the start of a line, so the same words in the middle of a line of
    // output are passed over.
    std::size_t at = output.rfind("\n" + mark);
    // rfind from position 0 can match only there, which covers output that begins with the mark
    // and has no newline before it.
    at = at == std::string::npos ? (output.rfind(mark, 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (at == std::string::npos) return "";
    // With no newline after the mark, find gives npos and the length reaches past the end, so
    // substr takes all that is left.
    const std::string line = output.substr(at, output.find('\n', at) - at);
    const std::size_t colon = line.rfind("): ");
    return colon == std::string::npos ? "" : printable(quote(line.substr(colon + 3)));
}

// Indexed by the verdict's numeric value, so the order must follow the enum: timeout is 3 and
// finds "timeout".
const char* const verdict_tbl[] = {"pass",  "wrong-picture", "script-mismatch", "timeout",
                                   "crash", "build-error",   "refused",         "grader-error"};

// The verdict of a run that did not end well; pass when it did.
verdict ending_verdict(const run_end& e)
{
    namespace st = genv_script::status;
    if (!e.started) return verdict::crash;
    // Tested before the exit code in general, because a run ended by a signal has exit code -1 and
    // would otherwise count as a crash.
    if (e.killed_late || e.exit_code == st::timed_out || e.cpu_limit) return verdict::timeout;
    if (e.exit_code == st::bad_line || e.exit_code == st::lines_unread || e.exit_code == st::read_after_end)
        return verdict::script_mismatch;
    if (e.exit_code != 0) return verdict::crash;
    return verdict::pass;
}

}  // namespace

const char* verdict_name(verdict v) { return verdict_tbl[static_cast<int>(v)]; }

bool ended_well(const run_end& e) { return ending_verdict(e) == verdict::pass; }

verdict judge(const run_end& e, int matched, int total)
{
    // The ending outranks the pictures: a crash after 3 of 3 matching pictures is still a crash.
    // With a good ending, 0 of 0 passes.
    const verdict v = ending_verdict(e);
    if (v != verdict::pass) return v;
    return matched == total ? verdict::pass : verdict::wrong_picture;
}

std::string quote(const std::string& s) { return s.size() <= quoted ? s : s.substr(0, quoted) + "..."; }

std::vector<std::string> script_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Blank lines are kept, so index i is always script line i + 1; a newline at the very end adds
    // no extra line.
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

stop where_stopped(const std::string& script_name, const std::string& script_text, const std::string& output,
                  const run_end& e, int last)
{
    namespace st = genv_script::status;
    const std::vector<std::string> lines = script_lines(script_text);
    const auto next_run = [&](int after) {
        for (std::size_t i = static_cast<std::size_t>(std::max(after, 0)); i < lines.size(); ++i)
            if (!genv_script::is_skipped(lines[i])) return static_cast<int>(i) + 1;
        return 0;
    };
    stop w;
    w.script = script_name;
    // Only the stored line is raised to 0; the tests below use `last` itself, so that -1 (not
    // known) is not taken for 0 (never read).
    w.line = std::max(last, 0);
    // A program that never read stopped before the script's first line.
    const auto never_read = [&] {
        w.line = next_run(0);
        w.before = true;
    };
    const bool timeout = e.killed_late || e.exit_code == st::timed_out || e.cpu_limit;
    if (!e.started) {
        w.what = "it could not be started";
        w.line = 0;
    } else if (timeout) {
        w.what = e.killed_late ? "still running at the grader's time limit, having got round the script's"
                 : e.cpu_limit ? "used up its CPU time"
                               : "neither read input nor ended in time";
        if (last == 0) {
            never_read();
            w.what += ": it never read input";
        }
    } else if (e.exit_code == st::bad_line) {
        const std::string why = bad_line_reason(output);
        w.what = "the line could not be carried out" + (why.empty() ? "" : ": " + why);
    } else if (e.exit_code == st::lines_unread) {
        w.line = last >= 0 ? next_run(last) : 0;
        w.before = true;
        w.what = "the program ended with this line unread";
    } else if (e.exit_code == st::read_after_end) {
        w.what = "it kept reading after the script's last line, with the window closed";
    } else {
        w.what =
            e.signal ? "ended by " + signal_name(e.signal) : "ended with exit status " + std::to_string(e.exit_code);
        if (last == 0) {
            never_read();
            w.what += " before it read input";
        }
    }
    // A line outside the script, or 0 from next_run, ends as 0 with `before` cleared, so a nonzero
    // line always comes with its text.
    if (w.line > 0 && static_cast<std::size_t>(w.line) <= lines.size()) {
        w.text = printable(quote(lines[static_cast<std::size_t>(w.line) - 1]));
    } else {
        w.line = 0;
        w.before = false;
    }
    return w;
}

std::string signal_name(int sig)
{
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGFPE:
            return "SIGFPE";
        case SIGKILL:
            return "SIGKILL";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGXCPU:
            return "SIGXCPU";
        case SIGXFSZ:
            return "SIGXFSZ";
        case SIGPIPE:
            return "SIGPIPE";
        case SIGTERM:
            return "SIGTERM";
        case SIGSYS:
            return "SIGSYS";
        default:
            return "signal " + std::to_string(sig);
    }
}

std::size_t utf8_length(const std::string& s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    // ASCII gives 0 here too, so a caller must handle bytes below 0x80 first, as printable does.
    const std::size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    std::uint32_t cp = len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80) return 0;
        // Each further byte adds six bits: 0xc3 0xa9 starts as 3 and becomes 3 * 64 + 41 = 233,
        // U+00E9.
        cp = cp << 6 | (b & 0x3f);
    }
    // The smallest code point that needs `len` bytes, by length: 0xe0 0x80 0x80 decodes to 0,
    // below 0x800, and is refused as overlong.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    return cp >= least[len] && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff) ? len : 0;
}

std::string printable(const std::string& s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    const auto escape = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            // A backslash is doubled so that a name holding the four characters \x41 cannot be
            // mistaken for an escaped byte.
            if (c == '\\')
                out += "\\\\";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\n')
                out += "\\n";
            else if ((c < 0x20 && c != '\t') || c == 0x7f)
                escape(c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t len = utf8_length(s, i);
        if (len == 0) {
            escape(c);
            // Only the bad byte is passed over, so a whole character right after it is still
            // found.
            ++i;
            continue;
        }
        // C1 controls (U+0080 to U+009F): some terminals act on them as on ESC sequences.
        const bool c1 = c == 0xc2 && static_cast<unsigned char>(s[i + 1]) <= 0x9f;
        for (std::size_t k = 0; k < len; ++k) {
            if (c1)
                escape(static_cast<unsigned char>(s[i + k]));
            else
                out += s[i + k];
        }
        i += len;
    }
    return out;
}

}  // namespace genv_grade
