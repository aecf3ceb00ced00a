// Assignments: what the teacher sets (a statement, starter code, the model solution, scripts
// public and hidden, a time limit, a due time) and what each member may see of it. A
// student never gets the solution, a hidden script or a hidden script's pictures.
#include "front.hpp"
#include "grading_jobs.hpp"
#include "report.hpp"

#include <cctype>
#include <regex>

namespace genv_playground {

namespace {

// Lengths here are compared with std::string::size(), so they count bytes, not characters: a title
// of two-byte UTF-8 letters holds 100 of them.
const std::size_t max_title = 200;
const std::size_t max_text = 64 * 1024;  // a statement, a starter, a script
const std::size_t max_files = 20;        // of a solution, and scripts of an assignment
const int max_time_limit = 60;

// The first character may not be '.' or '-', and a slash is not allowed anywhere, so a name that
// passes is a single path component and neither "." nor "..". With `source` set the name must also
// end in one of the listed extensions, which sources_of relies on when it looks for the last dot.
bool file_name_ok(const std::string& name, bool source)
{
    static const std::regex source_re(R"([A-Za-z0-9_][A-Za-z0-9_.-]{0,63}\.(cpp|cc|hpp|hh|h))");
    // One character and up to 63 more make 64 at most, the same length and letters that the
    // expected-picture route accepts for a script. Widen one without the other and a script could
    // be stored whose pictures no URL reaches.
    static const std::regex script_re(R"([A-Za-z0-9_][A-Za-z0-9_.-]{0,63})");
    return std::regex_match(name, source ? source_re : script_re);
}

// A student's folder in the zip: their name in plain letters, and their id, which is theirs alone.
std::string folder_name(const std::string& name, const std::string& id)
{
    std::string out;
    // The cast matters: std::isalnum is undefined for the negative values a plain char may take
    // with UTF-8 bytes. Replacement goes byte by byte, so in the default C locale a two-byte
    // letter becomes "__".
    for (const char ch : name) out += std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' ? ch : '_';
    // The cut comes before the id is added, so a long name never shortens the id, and two students
    // with the same name still get separate folders. "Ann Lee" with id "x1" gives "Ann_Lee-x1".
    return out.substr(0, 40) + "-" + id;
}

}  // namespace

// Copies the files of `v` into `files`, with `what` opening each message. On false the refusal is
// already written to `res` and `files` may hold the entries accepted before the bad one, so a
// caller must drop it. Entries already in `files` are not cleared. The form "return refuse(...),
// false" uses the comma operator: answer first, then yield false.
bool sources_of(const nlohmann::json& v, std::map<std::string, std::string>& files, const char* what,
                httplib::Response& res)
{
    const std::string w = what;
    if (!v.is_object() || v.empty() || v.size() > max_files)
        return refuse(res, 400, w + " needs 1 to " + std::to_string(max_files) + " files: {\"main.cpp\": \"...\"}"),
               false;
    bool any_cpp = false;
    for (const auto& [name, source] : v.items()) {
        if (!file_name_ok(name, true))
            return refuse(res, 400,
                          w + ": a file's name must be letters, digits, '_', '.' or '-', ending .cpp, .cc, "
                              ".hpp, .hh or .h"),
                   false;
        if (!source.is_string()) return refuse(res, 400, w + ": each file's text must be a string"), false;
        // The limit is for one file, not the whole set. The size is read through a reference, so
        // an oversized text is refused before it is copied.
        if (source.get_ref<const std::string&>().size() > max_source_bytes)
            return refuse(
                       res, 413,
                       w + ": " + name + " is too long: at most " + std::to_string(max_source_bytes / 1024) + " KiB"),
                   false;
        files[name] = source.get<std::string>();
        // rfind cannot return npos here, because file_name_ok has already required an extension.
        // Headers are accepted but do not set any_cpp, so a set of only "a.hpp" and "b.h" is
        // refused after the loop.
        const std::size_t dot = name.rfind('.');
        any_cpp = any_cpp || name.substr(dot) == ".cpp" || name.substr(dot) == ".cc";
    }
    if (!any_cpp) return refuse(res, 400, w + " needs a .cpp file"), false;
    return true;
}

// Fills `a` from the request's body and stops at the first fault, which it has then answered. It
// leaves a.id and a.class_code alone: the caller sets them, from the store or the member's key,
// not from the body. `a` should come in fresh, since scripts are appended to it.
bool assignment_of(const nlohmann::json& body, assignment& a, httplib::Response& res)
{
    // Returns true when the caller may go on: the field was read, or it is absent and not needed,
    // in which case `out` keeps its value. contains() comes before body[field] because reading a
    // missing key of a const json is undefined.
    const auto text = [&](const char* field, std::size_t most, bool needed, std::string& out) {
        if (!body.contains(field)) {
            if (needed) refuse(res, 400, std::string("the assignment needs \"") + field + "\"");
            return !needed;
        }
        if (!body[field].is_string()) return refuse(res, 400, std::string("\"") + field + "\" must be text"), false;
        out = body[field].get<std::string>();
        if (out.size() > most)
            return refuse(res, 413,
                          std::string("\"") + field + "\" is too long: at most " + std::to_string(most) + " bytes"),
                   false;
        if (!valid_utf8(out)) return refuse(res, 400, std::string("\"") + field + "\" is not UTF-8 text"), false;
        return true;
    };
    // The title goes first and is required, which also turns away a body that is not an object:
    // contains() is false for it. The body.value() calls further down would throw on such a body.
    if (!text("title", max_title, true, a.title) || !text("statement", max_text, false, a.statement) ||
        !text("starter", max_text, false, a.starter))
        return false;
    if (a.title.empty()) return refuse(res, 400, "the title is empty"), false;
    if (!body.contains("solution") || !sources_of(body["solution"], a.solution, "the solution", res)) {
        // sources_of has already answered when it fails, so only the missing field is answered
        // here; otherwise the more exact message would be overwritten.
        if (!body.contains("solution")) refuse(res, 400, "the assignment needs \"solution\": {\"main.cpp\": \"...\"}");
        return false;
    }
    const nlohmann::json scripts = body.value("scripts", nlohmann::json());
    if (!scripts.is_array() || scripts.empty() || scripts.size() > max_files)
        return refuse(res, 400,
                      "the assignment needs 1 to " + std::to_string(max_files) +
                          " scripts: [{\"name\": \"one.txt\", \"text\": \"...\", \"public\": true}]"),
               false;
    for (const nlohmann::json& s : scripts) {
        script_file f;
        // The type of "public" is checked here because s.value("public", true) below throws when
        // the key holds something other than a boolean.
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || !s.contains("text") ||
            !s["text"].is_string() || (s.contains("public") && !s["public"].is_boolean()))
            return refuse(res, 400, "each script is {\"name\": \"one.txt\", \"text\": \"...\", \"public\": true}"),
                   false;
        f.name = s["name"].get<std::string>();
        f.text = s["text"].get<std::string>();
        // A script that does not say is public, so students get its text and its pictures. Hiding
        // one takes an explicit false.
        f.is_public = s.value("public", true);
        if (!file_name_ok(f.name, false))
            return refuse(res, 400, "a script's name must be letters, digits, '_', '.' or '-'"), false;
        if (f.text.size() > max_text) return refuse(res, 413, "the script " + f.name + " is too long"), false;
        // Names must be unique because a script's pictures are looked up by its name. With at most
        // 20 scripts this is no more than 190 comparisons.
        for (const script_file& other : a.scripts)
            if (other.name == f.name) return refuse(res, 400, "two scripts are named " + f.name), false;
        a.scripts.push_back(std::move(f));
    }
    const nlohmann::json limit = body.value("time_limit", nlohmann::json(10));
    // The range is checked as long long, before the narrowing to int: 4294967306 would commonly
    // turn into 10 if it were narrowed first. A number written as 10.0 is not an integer to the
    // JSON library and is refused.
    if (!limit.is_number_integer() || limit.get<long long>() < 1 || limit.get<long long>() > max_time_limit)
        return refuse(res, 400, "\"time_limit\" must be whole seconds, 1 to " + std::to_string(max_time_limit)), false;
    a.time_limit = limit.get<int>();
    std::string due;
    if (!text("due", 40, false, due)) return false;
    // A due time that is absent or empty leaves 0 here; any other text must parse.
    a.due = 0;
    if (!due.empty() && !parse_iso_time(due, a.due))
        return refuse(res, 400, "\"due\" must be a time such as 2027-01-31T23:59:00Z or 2027-01-31T23:59+01:00"), false;
    return true;
}

// The assignment named by the request, when `who` is of its class; otherwise 404, the same
// answer as for one that does not exist.
std::optional<assignment> assignment_for(context& c, const member& who, const std::string& id, httplib::Response& res)
{
    auto a = c.store.get_assignment(id);
    if (!a || a->class_code != who.class_code) {
        // A missing assignment may only mean that the store cannot be reached; store_down then
        // gives the answer and no 404 is sent. An assignment of another class was read, so the
        // store is not asked about.
        if (!a && store_down(c, res)) return std::nullopt;
        refuse(res, 404, "no such assignment in your class");
        return std::nullopt;
    }
    return a;
}

// The handlers share one order: caller finds the member, assignment_for ties the assignment to
// their class, and only then is the teacher's right checked. So a teacher of another class gets
// 404, not 403. Each step that fails has already answered, and the handler just returns.
void add_assignment_routes(httplib::Server& s, context& c)
{
    s.Get(R"(/api/assignments/([A-Za-z0-9]{12}))", [&c](const httplib::Request& req, httplib::Response& res) {
        const auto who = caller(c, req, res);
        if (!who) return;
        const auto a = assignment_for(c, *who, req.matches[1], res);
        if (!a) return;
        const solution_state sol = solution_of(c.store, *a);
        nlohmann::json scripts = nlohmann::json::array();
        for (const script_file& f : a->scripts) {
            nlohmann::json j = {{"name", f.name}, {"public", f.is_public}};
            // A student still sees that a hidden script exists, by name and with "public" false,
            // but the "text" and "expected" keys are left out altogether.
            if (f.is_public || who->teacher) {
                j["text"] = f.text;
                nlohmann::json pictures = nlohmann::json::array();
                for (const std::string& p : sol.pictures(f.name))
                    pictures.push_back({{"name", p}, {"url", expected_url(*a, f.name, p)}});
                j["expected"] = pictures;
            }
            scripts.push_back(j);
        }
        nlohmann::json out = {{"id", a->id},
                              {"class", a->class_code},
                              {"title", a->title},
                              {"statement", a->statement},
                              {"starter", a->starter},
                              {"time_limit", a->time_limit},
                              {"due", iso_time(a->due)},
                              {"scripts", scripts},
                              {"solution_state", sol.state_name()}};
        // The solution and its log are added only here, so the object built above must stay free
        // of both; solution_state is for everyone in the class.
        if (who->teacher) {
            out["solution"] = a->solution;
            out["solution_log"] = sol.log;
        }
        reply_json(res, 200, out);
    });

    s.Put(R"(/api/assignments/([A-Za-z0-9]{12}))", [&c](const httplib::Request& req, httplib::Response& res) {
        const auto who = caller(c, req, res);
        if (!who) return;
        const auto old = assignment_for(c, *who, req.matches[1], res);
        if (!old) return;
        if (!who->teacher) return refuse(res, 403, "only the class's teacher can change an assignment");
        nlohmann::json body;
        // The change replaces the assignment whole, starting from an empty one: a body without
        // "time_limit" sets it back to 10, and one without "due" clears the due time.
        assignment a;
        if (!json_of(req, res, body) || !assignment_of(body, a, res)) return;
        a.id = old->id;
        a.class_code = old->class_code;
        // The assignment is stored before the job is queued, since the job carries only the id. If
        // storing fails, || stops there and nothing is queued.
        if (!c.store.put_assignment(a) || !c.store.enqueue(job{0, "solution", a.id, "", 0}))
            return refuse(res, 503, "the assignment could not be kept just now: try again in a few seconds", 5);
        reply_json(res, 200, {{"assignment", a.id}});
    });

    // The solution's pictures: a student gets those of public scripts only.
    s.Get(R"(/api/assignments/([A-Za-z0-9]{12})/expected/([A-Za-z0-9_.-]{1,64})/([A-Za-z0-9_.-]{1,64}))",
          [&c](const httplib::Request& req, httplib::Response& res) {
              const auto who = caller(c, req, res);
              if (!who) return;
              const auto a = assignment_for(c, *who, req.matches[1], res);
              if (!a) return;
              const std::string script = req.matches[2], picture = req.matches[3];
              const auto f = std::find_if(a->scripts.begin(), a->scripts.end(),
                                          [&](const script_file& x) { return x.name == script; });
              // A student asking for a hidden script gets the same answer as for a script that
              // does not exist.
              if (f == a->scripts.end() || (!f->is_public && !who->teacher)) return refuse(res, 404, "no such picture");
              const auto bytes = c.store.file(expected_file(*a, script, picture));
              if (!bytes) return refuse(res, 404, "no such picture (yet)");
              // The answer depends on who asks, so shared caches may not keep it, and a browser
              // must ask again before it reuses its copy, as the teacher can change the solution.
              res.set_header("Cache-Control", "private, no-cache");
              res.set_content(*bytes, "image/bmp");
          });

    // The class's results: as report.csv, as the class view's JSON, and the latest hand-ins
    // as the folders genv-grade takes.
    s.Get(R"(/api/assignments/([A-Za-z0-9]{12})/(report\.csv|report|submissions\.zip))",
          [&c](const httplib::Request& req, httplib::Response& res) {
              const auto who = caller(c, req, res);
              if (!who) return;
              const auto a = assignment_for(c, *who, req.matches[1], res);
              if (!a) return;
              if (!who->teacher) return refuse(res, 403, "only the class's teacher sees the class's results");
              std::map<std::string, std::string> names;
              for (const member& m : c.store.members(a->class_code)) names[m.id] = m.name;
              const std::vector<submission> latest = c.store.latest_submissions(a->id);
              // Set before the branches, so it covers the zip, the CSV and the JSON alike, as well
              // as the 404 answers below.
              res.set_header("Cache-Control", "no-store");
              if (req.matches[2] == "submissions.zip") {
                  std::map<std::string, std::string> files;
                  for (const submission& s : latest)
                      for (const auto& [file, text] : s.files)
                          files[folder_name(names[s.member_id], s.member_id) + "/" + file] = text;
                  // An empty string stands for both no hand-ins and a zip that failed;
                  // files.empty() tells them apart in the message.
                  const std::string zip = files.empty() ? "" : zip_of(files);
                  if (zip.empty())
                      return refuse(res, 404, files.empty() ? "nothing is handed in yet" : "the zip could not be made");
                  res.set_header("Content-Disposition", "attachment; filename=\"submissions.zip\"");
                  return res.set_content(zip, "application/zip");
              }
              genv_grade::class_report report;
              for (const script_file& f : a->scripts) report.scripts.push_back({f.name, f.text, f.is_public});
              long long waiting = 0;
              for (const submission& s : latest) {
                  // An ungraded hand-in gets no row, only a place in the count. That count goes
                  // into the report's notes, which the JSON is made from; the CSV is made from the
                  // rows alone.
                  if (s.state != job_state::done) {
                      ++waiting;
                      continue;
                  }
                  // With exceptions turned off, text that does not parse gives a discarded value
                  // instead of throwing. That value is not an object, so job_id below becomes 0.
                  const nlohmann::json r = nlohmann::json::parse(s.result, nullptr, false);
                  genv_grade::report_row row{names[s.member_id] + (s.late ? " (late)" : ""), result_of(r), {}};
                  const long long job_id = r.is_object() ? r.value("job", 0LL) : 0;
                  for (const genv_grade::picture_row& p : row.result.pictures) {
                      // Gives a link only when the store has the picture, and an empty string
                      // otherwise, so the three places in each links entry keep their order:
                      // expected, got, diff. The job's id is part of the file's name, so the
                      // pictures looked up are those of the grading that made this result.
                      const auto kept = [&](const char* kind) {
                          return c.store.file(submission_file(s.id, job_id, kind, p.script, p.name))
                                     ? submission_url(s.id, job_id, kind, p.script, p.name)
                                     : std::string();
                      };
                      row.links.push_back({expected_url(*a, p.script, p.name), kept("got"), kept("diff")});
                  }
                  report.rows.push_back(std::move(row));
              }
              if (waiting) report.notes.push_back(std::to_string(waiting) + " submissions are still being graded.");
              if (req.matches[2] == "report.csv") {
                  res.set_header("Content-Disposition", "attachment; filename=\"report.csv\"");
                  return res.set_content(genv_grade::report_csv(report.rows), "text/csv; charset=utf-8");
              }
              res.set_content(genv_grade::report_json(report), "application/json");
          });

    s.Post(R"(/api/assignments/([A-Za-z0-9]{12})/regrade)", [&c](const httplib::Request& req, httplib::Response& res) {
        const auto who = caller(c, req, res);
        if (!who) return;
        const auto a = assignment_for(c, *who, req.matches[1], res);
        if (!a) return;
        if (!who->teacher) return refuse(res, 403, "only the class's teacher can grade again");
        reply_json(res, 200, {{"queued", c.store.regrade(a->id)}});
    });
}

}  // namespace genv_playground
