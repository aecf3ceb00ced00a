// Submissions: a student hands in their files, which are kept and queued for grading before
// the answer; the student and the teacher follow it to its verdict. Of a hidden script a
// student learns only whether it passed.
// The answers are made from what the grading job left (result_json).
#include "front.hpp"
#include "grading_jobs.hpp"

#include <ctime>

namespace genv_playground {

namespace {

// Where a run stopped, in words: line 3 (`wait 500`): it neither read input nor ended...
std::string where_words(const nlohmann::json& w)
{
    // value() throws on anything but an object, so this test must come first. A script without a
    // "where" arrives here as null and gets empty words.
    if (!w.is_object()) return "";
    const std::string text = w.value("text", ""), what = w.value("what", "");
    const int line = w.value("line", 0);
    // Without a line number from 1 up, the stop is not tied to a line, and the reason stands
    // alone.
    if (line <= 0) return what;
    return "line " + std::to_string(line) + (text.empty() ? "" : " (`" + text + "`)") + ": " + what;
}

const char* state_name(job_state s)
{
    // Any state other than done or running is told as queued.
    return s == job_state::done ? "done" : s == job_state::running ? "grading" : "queued";
}

// The submission as `who` may see it.
nlohmann::json view(const submission& s, const assignment& a, const member& who)
{
    nlohmann::json out = {{"submission", s.id},
                          {"assignment", a.id},
                          {"state", state_name(s.state)},
                          {"late", s.late},
                          {"created", iso_time(s.created)}};
    // Counted from 1 for the reader: with no job ahead the position is 1.
    if (s.state == job_state::queued) out["position"] = s.ahead + 1;
    if (who.teacher) out["files"] = s.files;
    // Text that is not JSON, an empty result included, becomes a discarded value here and not an
    // exception. Until the job is done, or when its result cannot be read, the answer ends with
    // the fields set above.
    const nlohmann::json r = nlohmann::json::parse(s.result, nullptr, false);
    if (s.state != job_state::done || !r.is_object()) return out;
    // The job's number becomes part of the pictures' addresses, so a picture a browser kept from
    // one grading is not taken for that of another.
    const long long job_id = r.value("job", 0LL);
    // These go to students as well as teachers, so a key added here is shown to both. A key the
    // result lacks is left out, not sent as null.
    for (const char* k : {"verdict", "exit", "matched", "total", "seconds", "build_output"})
        if (r.contains(k)) out[k] = r[k];
    nlohmann::json pictures = nlohmann::json::array(), scripts = nlohmann::json::array();
    for (const nlohmann::json& sc : r.value("scripts", nlohmann::json::array())) {
        const std::string name = sc.value("name", "");
        // A script without the "public" flag counts as hidden, so a gap in the result cannot show
        // a student more.
        const bool shown = sc.value("public", false) || who.teacher;
        if (!shown) {
            // A hidden script gives its name and whether it passed. The `continue` also skips its
            // pictures, and the picture route depends on that: it serves what this list names.
            scripts.push_back({{"name", name}, {"public", false}, {"passed", sc.value("verdict", "") == "pass"}});
            continue;
        }
        scripts.push_back({{"name", name},
                           {"public", sc.value("public", false)},
                           {"verdict", sc.value("verdict", "")},
                           {"where", where_words(sc.value("where", nlohmann::json()))},
                           {"run_output", sc.value("output", "")}});
        for (const nlohmann::json& p : sc.value("pictures", nlohmann::json::array())) {
            const std::string pic = p.value("name", "");
            const auto url = [&](const char* kind) { return submission_url(s.id, job_id, kind, name, pic); };
            // "got" and "diff" stay empty when the grading left no such picture. The expected one
            // belongs to the assignment, so its address carries no job number.
            pictures.push_back({{"script", name},
                                {"name", pic},
                                {"matched", p.value("matched", false)},
                                {"note", p.value("note", "")},
                                {"expected", expected_url(a, name, pic)},
                                {"got", p.value("got", false) ? url("got") : ""},
                                {"diff", p.value("diff", false) ? url("diff") : ""}});
        }
    }
    out["scripts"] = scripts;
    out["pictures"] = pictures;
    return out;
}

// The submission named, when `who` may see it: its student, or the class's teacher.
bool visible(context& c, const member& who, const std::string& id, submission& s, assignment& a, httplib::Response& res)
{
    auto found = c.store.get_submission(id);
    std::optional<assignment> of;
    if (found) of = c.store.get_assignment(found->assignment_id);
    // The tests run left to right: both lookups must have succeeded before their fields are read.
    // A teacher passes for the whole class, a student for their own work, and nobody for another
    // class.
    if (!found || !of || of->class_code != who.class_code || (!who.teacher && found->member_id != who.id)) {
        // The store is probed only if a lookup came back empty. Someone else's submission gets the
        // same 404 as one that does not exist, so the answer does not tell which ids are in use.
        if ((!found || !of) && store_down(c, res)) return false;
        refuse(res, 404, "no such submission of yours");
        return false;
    }
    // Written only on success: after a false, `s` and `a` are as the caller left them.
    s = std::move(*found);
    a = std::move(*of);
    return true;
}

}  // namespace

void add_submission_routes(httplib::Server& s, context& c)
{
    s.Post(R"(/api/assignments/([A-Za-z0-9]{12})/submissions)",
           [&c](const httplib::Request& req, httplib::Response& res) {
               const auto who = caller(c, req, res);
               if (!who) return;
               const auto a = c.store.get_assignment(req.matches[1]);
               // An assignment of another class is answered as if there were none, before anything
               // in the body is read.
               if (!a || a->class_code != who->class_code) return refuse(res, 404, "no such assignment in your class");
               if (who->teacher)
                   return refuse(res, 403, "a teacher does not hand in: join the class as a student to try it");
               nlohmann::json body;
               submission sub;
               if (!json_of(req, res, body)) return;
               if (!body.contains("files"))
                   return refuse(res, 400, "the request needs {\"files\": {\"main.cpp\": \"...\"}}");
               if (!sources_of(body["files"], sub.files, "the submission", res)) return;
               // Counted after the checks above, so a malformed request does not use up one of the
               // student's turns. The key is the member's id, not the address, which a whole
               // classroom may share.
               if (const int wait = c.submissions.wait_seconds(who->id))
                   return refuse(res, 429,
                                 "you handed in many times this minute: wait " + std::to_string(wait) +
                                     " seconds (Check tests your program without handing it in)",
                                 wait);
               // The length must match the {16} in the routes below, or the submission could not
               // be asked for. Without randomness the id is empty, which ends in the 503 below.
               sub.id = random_token(16);
               sub.assignment_id = a->id;
               sub.member_id = who->id;
               sub.created = static_cast<long long>(std::time(nullptr));
               // A due time of 0 means none. Work handed in within the very second it is due is
               // not late, and late work is marked but still taken.
               sub.late = a->due != 0 && sub.created > a->due;
               // Kept before the answer: what is acknowledged is on disk.
               if (sub.id.empty() || !c.store.submit(sub))
                   return refuse(res, 503, "your program could not be kept just now: try again in a few seconds", 5);
               reply_json(res, 200, {{"submission", sub.id}, {"late", sub.late}});
           });

    s.Get(R"(/api/submissions/([A-Za-z0-9]{16}))", [&c](const httplib::Request& req, httplib::Response& res) {
        const auto who = caller(c, req, res);
        submission sub;
        assignment a;
        // `who` is tested before it is used. Both caller and visible have set the answer when they
        // fail, so there is nothing left to say here.
        if (!who || !visible(c, *who, req.matches[1], sub, a, res)) return;
        // The state changes while a page follows it, so a kept answer would hide the verdict.
        res.set_header("Cache-Control", "no-store");
        reply_json(res, 200, view(sub, a, *who));
    });

    s.Get(
        R"(/api/submissions/([A-Za-z0-9]{16})/pictures/([0-9]{1,18})/(got|diff)/([A-Za-z0-9_.-]{1,64})/([A-Za-z0-9_.-]{1,64}))",
        [&c](const httplib::Request& req, httplib::Response& res) {
            const auto who = caller(c, req, res);
            submission sub;
            assignment a;
            if (!who || !visible(c, *who, req.matches[1], sub, a, res)) return;
            // Only pictures the answer above would show: of public scripts, for a student.
            const nlohmann::json shown = view(sub, a, *who).value("pictures", nlohmann::json::array());
            // The whole path is compared with the addresses view() made, so this route's pattern
            // and submission_url must stay in step.
            const std::string url = req.path;
            const bool listed = std::any_of(shown.begin(), shown.end(), [&](const nlohmann::json& p) {
                // A picture that was not made has an empty address, which equals no path that
                // reaches this handler.
                return p.value("got", "") == url || p.value("diff", "") == url;
            });
            if (!listed) return refuse(res, 404, "no such picture");
            // The pattern allows at most 18 digits for the job's number, which fit a long long, so
            // stoll cannot throw.
            const auto bytes = c.store.file(
                submission_file(sub.id, std::stoll(req.matches[2]), req.matches[3], req.matches[4], req.matches[5]));
            if (!bytes) return refuse(res, 404, "no such picture");
            // Private, since the answer depends on the key sent: the browser may keep it for an
            // hour, a shared cache may not.
            res.set_header("Cache-Control", "private, max-age=3600");
            res.set_content(*bytes, "image/bmp");
        });
}

}  // namespace genv_playground
