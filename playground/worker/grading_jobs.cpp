/*
 * Runs queued jobs and turns what the grading library gives into stored records. Each thread takes
 * a job under a lease, a helper thread renews that lease while the job runs, and the result is
 * handed to the store once the helper has stopped. Solution and submission jobs share graders kept
 * by grading version; the first use of one also writes the solution's pictures and the record that
 * solution_of() reads. Results go to JSON and back through result_json() and result_of(), which
 * leave out the pictures' bytes. Queue and finish counters under one lock let threads wait without
 * missing a signal.
 */
#include "grading_jobs.hpp"

#include "bmp_file.hpp"
#include "builder.hpp"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <nlohmann/json.hpp>
#include <png.h>

namespace genv_playground {

namespace {

// The solution's record: {"version": V, "state": "ready"|"failed", "log": ..., "names": {...}}.
std::string manifest_file(const assignment& a) { return "expected/" + a.id; }

// A job whose worker died is taken again this long after its last renewal.
const int lease_seconds = 15;
// A third of the lease: renewals fall due about 5 and 10 seconds in, so one may come late before
// the 15 seconds are over.
const int renew_seconds = 5;
// What a thumbnail is: the window half a second after it opened, on virtual time.
const char thumbnail_script[] = "wait 500\nshot thumbnail.bmp\n";
// Graders kept, each with a solution's pictures: assignments graded at once.
const std::size_t kept_graders = 32;

// The map hands the files over sorted by name, so the same set of files reaches the grader in the
// same order each time.
std::vector<genv_grade::source_file> sources(const std::map<std::string, std::string>& files)
{
    std::vector<genv_grade::source_file> out;
    for (const auto& [name, text] : files) out.push_back({name, text});
    return out;
}

// Keeps the assignment's own order, the one assignment_version() hashes and grading_version()
// writes its letters in.
std::vector<genv_grade::script> scripts(const assignment& a)
{
    std::vector<genv_grade::script> out;
    for (const script_file& f : a.scripts) out.push_back({f.name, f.text, f.is_public});
    return out;
}

// A picture as PNG, which every browser shows; empty when it cannot be made.
std::string png_of(const std::string& bmp)
{
    genv_bmp::picture p;
    if (!genv_bmp::read(bmp, p)) return "";
    std::vector<unsigned char> rgb;
    rgb.reserve(p.px.size() * 3);
    // A pixel holds red, green and blue from bit 16 down, and the cast drops what lies above:
    // 0x00ff8000 gives ff, 80, 00. Rows follow each other without padding, which the row stride of
    // 0 below tells libpng.
    for (const std::uint32_t c : p.px)
        for (const int shift : {16, 8, 0}) rgb.push_back(static_cast<unsigned char>(c >> shift));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.w);
    image.height = static_cast<png_uint_32>(p.h);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer libpng only works out the size needed; the second call writes into a buffer
    // of that size and sets `size` to what it really used, hence the last resize.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return "";
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) return "";
    out.resize(size);
    return out;
}

// Keeps a job's lease while it runs.
class lease_keeper {
public:
    // The thread refers to the store, which must outlive this object, but has its own copies of
    // the job's id and the worker's name. The lease from take() covers the time until the first
    // renewal.
    lease_keeper(store& s, const job& j, const std::string& worker)
        : keeper([this, &s, id = j.id, worker] {
              std::unique_lock<std::mutex> hold(lock);
              // wait_for gives false when the five seconds pass, which means renew, and true once
              // `over` is set, which ends the loop at once instead of after the rest of the wait.
              while (!done.wait_for(hold, std::chrono::seconds(renew_seconds), [this] { return over; }))
                  s.renew(id, worker, lease_seconds);
          })
    {
    }
    // Joins the thread, so no renewal can follow once this returns; work() relies on that before
    // it calls finish(). Setting `over` under the lock keeps the thread from checking it just
    // before and then sleeping through the signal.
    ~lease_keeper()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            over = true;
        }
        done.notify_all();
        keeper.join();
    }

private:
    std::mutex lock;
    std::condition_variable done;
    bool over = false;
    // Declared last because members are built in this order: the thread uses the three above as
    // soon as it starts.
    std::thread keeper;
};

}  // namespace

std::vector<std::string> solution_state::pictures(const std::string& script) const
{
    const auto it = names.find(script);
    return it == names.end() ? std::vector<std::string>{} : it->second;
}

const char* solution_state::state_name() const
{
    return state == ready ? "ready" : state == failed ? "failed" : "pending";
}

// The scripts go in as an array, so their order counts, while object keys are sorted by the JSON
// library, so equal assignments give equal text. Whether a script is public is left out: hiding
// one changes no picture and leaves the stored ones valid.
std::string assignment_version(const assignment& a)
{
    nlohmann::json scripts = nlohmann::json::array();
    for (const script_file& s : a.scripts) scripts.push_back({s.name, s.text});
    return sha256(nlohmann::json{{"solution", a.solution}, {"scripts", scripts}, {"time_limit", a.time_limit}}.dump())
        .substr(0, 16);
}

// One letter for each script, in order: a public, a hidden and a public one end the key in "/php".
// Changing one script's visibility therefore gives another grader and other cached results.
std::string grading_version(const assignment& a)
{
    std::string shown;
    for (const script_file& s : a.scripts) shown += s.is_public ? 'p' : 'h';
    return a.id + "/" + assignment_version(a) + "/" + shown;
}

// Pending when there is no record, when it does not parse, or when it was written for another
// version, so an edited assignment is pending again until its solution is graded anew. A state
// other than "ready" counts as failed.
solution_state solution_of(store& s, const assignment& a)
{
    solution_state out;
    const auto text = s.file(manifest_file(a));
    if (!text) return out;
    const nlohmann::json m = nlohmann::json::parse(*text, nullptr, false);
    if (!m.is_object() || m.value("version", "") != assignment_version(a)) return out;
    out.state = m.value("state", "") == "ready" ? solution_state::ready : solution_state::failed;
    out.log = m.value("log", "");
    if (m.contains("names") && m["names"].is_object())
        for (const auto& [script, list] : m["names"].items())
            for (const auto& p : list)
                if (p.is_string()) out.names[script].push_back(p.get<std::string>());
    return out;
}

// With the version in the path, pictures of an edited assignment never overwrite or pass for those
// of the former one. The version is hashed again on each call.
std::string expected_file(const assignment& a, const std::string& script, const std::string& picture)
{
    return "expected/" + a.id + "/" + assignment_version(a) + "/" + script + "/" + picture;
}

// Unlike the path in the store, the address carries no version, so it stays the same when the
// assignment is edited.
std::string expected_url(const assignment& a, const std::string& script, const std::string& picture)
{
    return "/api/assignments/" + a.id + "/expected/" + script + "/" + picture;
}

std::string submission_url(const std::string& submission_id, long long job_id, const std::string& kind,
                           const std::string& script, const std::string& picture)
{
    return "/api/submissions/" + submission_id + "/pictures/" + std::to_string(job_id) + "/" + kind + "/" + script +
           "/" + picture;
}

// The job's id is part of the path, so grading a submission again under a new job leaves the
// earlier job's pictures as they were.
std::string submission_file(const std::string& submission_id, long long job_id, const std::string& kind,
                            const std::string& script, const std::string& picture)
{
    return "submissions/" + submission_id + "/" + std::to_string(job_id) + "/" + kind + "/" + script + "/" + picture;
}

namespace {

nlohmann::json stop_json(bool stopped, const genv_grade::stop& w)
{
    if (!stopped) return nullptr;
    return {{"script", w.script}, {"line", w.line}, {"before", w.before}, {"text", w.text}, {"what", w.what}};
}

// Undoes stop_json(): null, or anything else that is no object, means the run was not stopped and
// leaves `w` as it was.
bool stop_of(const nlohmann::json& j, genv_grade::stop& w)
{
    if (!j.is_object()) return false;
    w = {j.value("script", ""), j.value("line", 0), j.value("before", false), j.value("text", ""), j.value("what", "")};
    return true;
}

// Tries the enum's values from 0 up to grader_error, so that one has to stay last: a verdict added
// after it would not be found. An unknown name reads as grader_error too.
genv_grade::verdict verdict_of(const std::string& name)
{
    for (int v = 0; v <= static_cast<int>(genv_grade::verdict::grader_error); ++v)
        if (name == genv_grade::verdict_name(static_cast<genv_grade::verdict>(v)))
            return static_cast<genv_grade::verdict>(v);
    return genv_grade::verdict::grader_error;
}

}  // namespace

// The pictures of all scripts lie in one list in `r`; each run picks out its own by script name,
// so a picture whose script has no run is not written.
nlohmann::json result_json(const genv_grade::result& r, long long job_id)
{
    nlohmann::json runs = nlohmann::json::array();
    for (const genv_grade::script_run& sr : r.runs) {
        nlohmann::json pictures = nlohmann::json::array();
        for (const genv_grade::picture_row& p : r.pictures)
            if (p.script == sr.script)
                pictures.push_back({{"name", p.name},
                                    {"matched", p.matched},
                                    {"note", p.note},
                                    {"got", !p.got.empty()},
                                    {"diff", !p.diff.empty()}});
        runs.push_back({{"name", sr.script},
                        {"public", sr.is_public},
                        {"verdict", genv_grade::verdict_name(sr.verdict)},
                        {"exit", sr.exit},
                        {"seconds", sr.seconds},
                        {"matched", sr.matched},
                        {"total", sr.total},
                        {"output", sr.output},
                        {"where", stop_json(sr.stopped, sr.where)},
                        {"pictures", pictures}});
    }
    return {{"job", job_id},
            {"verdict", genv_grade::verdict_name(r.verdict)},
            {"exit", r.exit},
            {"matched", r.matched},
            {"total", r.total},
            {"seconds", r.seconds},
            {"build_output", r.build_output},
            {"where", stop_json(r.stopped, r.where)},
            {"scripts", runs}};
}

// Fields that are absent take their defaults. The pictures come back without bytes, since the JSON
// tells only whether there were some; those are read from the store by submission_file().
genv_grade::result result_of(const nlohmann::json& j)
{
    genv_grade::result r;
    if (!j.is_object()) {
        r.verdict = genv_grade::verdict::grader_error;
        return r;
    }
    r.verdict = verdict_of(j.value("verdict", ""));
    r.exit = j.value("exit", "");
    r.matched = j.value("matched", 0);
    r.total = j.value("total", 0);
    r.seconds = j.value("seconds", 0.0);
    r.build_output = j.value("build_output", "");
    r.stopped = stop_of(j.value("where", nlohmann::json()), r.where);
    for (const nlohmann::json& s : j.value("scripts", nlohmann::json::array())) {
        genv_grade::script_run sr;
        sr.script = s.value("name", "");
        sr.is_public = s.value("public", false);
        sr.verdict = verdict_of(s.value("verdict", ""));
        sr.exit = s.value("exit", "");
        sr.seconds = s.value("seconds", 0.0);
        sr.matched = s.value("matched", 0);
        sr.total = s.value("total", 0);
        sr.output = s.value("output", "");
        sr.stopped = stop_of(s.value("where", nlohmann::json()), sr.where);
        // The whole output is not stored by itself but joined again from the scripts' outputs, in
        // their order.
        r.run_output += sr.output;
        for (const nlohmann::json& p : s.value("pictures", nlohmann::json::array())) {
            genv_grade::picture_row row;
            row.script = sr.script;
            row.name = p.value("name", "");
            row.matched = p.value("matched", false);
            row.note = p.value("note", "");
            r.pictures.push_back(std::move(row));
        }
        r.runs.push_back(std::move(sr));
    }
    return r;
}

std::string thumbnail_file(const std::string& share_id) { return "thumbnails/" + share_id + ".png"; }

// Starts no thread. ready() opens the grader that thumbnails use, so it belongs before start().
job_runner::job_runner(store& s, genv_grade::settings set, builder& b, unsigned threads, std::string name)
    : db(s), set(std::move(set)), pages(b), threads(threads), name(std::move(name))
{
}

// A thread in the middle of a job finishes it before it sees `stopping`, so this can take as long
// as the longest job under way.
job_runner::~job_runner()
{
    {
        const std::lock_guard<std::mutex> hold(bell_lock);
        stopping = true;
    }
    queued_bell.notify_all();
    for (std::thread& t : workers) t.join();
}

// A count rather than a flag: a thread compares it with the number it saw before looking at the
// queue, so a call made while nobody waits still has its effect.
void job_runner::wake()
{
    {
        const std::lock_guard<std::mutex> hold(bell_lock);
        ++queued_count;
    }
    queued_bell.notify_one();
}

unsigned long long job_runner::finished()
{
    const std::lock_guard<std::mutex> hold(bell_lock);
    return finished_count;
}

// Read finished() first, then look for the result, then wait here with that number: a job finished
// in between has changed the count and the wait ends at once.
void job_runner::await_finished(unsigned long long seen, std::chrono::milliseconds most)
{
    std::unique_lock<std::mutex> hold(bell_lock);
    finished_bell.wait_for(hold, most, [&] { return finished_count != seen; });
}

bool job_runner::ready(std::string& why) { return plain.open(set, why); }

void job_runner::start()
{
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this, i] { work(i); });
}

void job_runner::work(unsigned index)
{
    const std::string me = name + "/" + std::to_string(index);
    while (!stopping) {
        unsigned long long seen = 0;
        {
            const std::lock_guard<std::mutex> hold(bell_lock);
            // Read before the queue is looked at. If it is 4 here, take() finds nothing and wake()
            // then makes it 5, the wait below ends at once rather than after 200 ms.
            seen = queued_count;
        }
        const std::optional<job> j = db.take(me, lease_seconds);
        if (!j) {
            // Other processes' jobs are found at the next look.
            std::unique_lock<std::mutex> hold(bell_lock);
            queued_bell.wait_for(hold, std::chrono::milliseconds(200),
                                 [&] { return queued_count != seen || stopping; });
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        std::string result;
        {
            // Lives for this block only, so renewing has stopped before finish() gives the job up.
            const lease_keeper keep(db, *j, me);
            try {
                result = run(*j);
            } catch (const std::bad_alloc&) {
                // Let out of the thread's function, the exception would end the whole process; as
                // a result it ends only this job.
                result = nlohmann::json{{"error", "the grader ran out of memory"}}.dump();
            }
        }
        const bool kept = db.finish(j->id, me, result);
        {
            const std::lock_guard<std::mutex> hold(bell_lock);
            // Raised after finish(), so whoever is woken finds the result in the store already. It
            // counts jobs whose result was dropped as well.
            ++finished_count;
        }
        finished_bell.notify_all();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        {
            const std::lock_guard<std::mutex> hold(counts_lock);
            ++counted[j->kind].done;
            counted[j->kind].seconds += seconds;
        }
        std::clog << "job " << j->id << ' ' << j->kind << " attempt " << j->attempts << ' ' << seconds << " s"
                  << (kept ? "" : " (lease lost: result dropped)") << '\n';
    }
}

std::map<std::string, job_runner::kind_counts> job_runner::counts()
{
    const std::lock_guard<std::mutex> hold(counts_lock);
    return counted;
}

// What `ref` names depends on the kind: an assignment, a submission or a share. An unknown kind
// still gets a result, so work() finishes the job like the others.
std::string job_runner::run(const job& j)
{
    if (j.kind == "build") return pages.run_job(db, j);
    if (j.kind == "solution") return grade_solution(j.ref);
    if (j.kind == "grade") return grade_submission(j.ref, j.id);
    if (j.kind == "thumbnail") return make_thumbnail(j.ref);
    return nlohmann::json{{"error", "no such kind of job"}}.dump();
}

// The lock is held while the solution is graded, so threads that want the same new assignment get
// one grader between them; those after another assignment wait as well. A failure is not kept in
// the map, so the next call tries again.
std::shared_ptr<const genv_grade::grader> job_runner::grader_for(const assignment& a, std::string& why)
{
    const std::string version = grading_version(a);
    const std::lock_guard<std::mutex> hold(graders_lock);
    if (const auto it = graders.find(version); it != graders.end()) return it->second;
    auto g = std::make_shared<genv_grade::grader>();
    genv_grade::settings its = set;
    its.timeout = a.time_limit;
    // The log may hold bytes that are not UTF-8, on which dump() would throw by default; the
    // replace handler puts a substitute character there.
    if (!g->open(its, why) || !g->set_solution(sources(a.solution), scripts(a), why)) {
        // The teacher is told why, under the assignment.
        db.put_file(manifest_file(a),
                    nlohmann::json{{"version", assignment_version(a)}, {"state", "failed"}, {"log", why}}.dump(
                        -1, ' ', false, nlohmann::json::error_handler_t::replace));
        return nullptr;
    }
    nlohmann::json names = nlohmann::json::object();
    for (const genv_grade::picture_row& p : g->solution_pictures()) {
        db.put_file(expected_file(a, p.script, p.name), p.expected);
        names[p.script].push_back(p.name);
    }
    // Written after the pictures, so whoever reads "ready" finds each picture it names already
    // stored.
    db.put_file(manifest_file(a),
                nlohmann::json{{"version", assignment_version(a)}, {"state", "ready"}, {"names", names}}.dump());
    // When a 33rd version comes, all 32 graders are let go and the map starts again with the new
    // one. Gradings still using an old one hold it through their shared_ptr.
    if (graders.size() >= kept_graders) graders.clear();
    graders[version] = g;
    return g;
}

// The work that lasts is done by grader_for(), which stores pictures and record; when a grader for
// this version is kept already, nothing is graded again and the log is empty.
std::string job_runner::grade_solution(const std::string& assignment_id)
{
    const auto a = db.get_assignment(assignment_id);
    if (!a) return nlohmann::json{{"error", "no such assignment"}}.dump();
    std::string why;
    const auto g = grader_for(*a, why);
    return nlohmann::json{{"ok", g != nullptr}, {"log", why}}.dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace);
}

std::string job_runner::grade_submission(const std::string& submission_id, long long job_id)
{
    const auto sub = db.get_submission(submission_id);
    const auto a = sub ? db.get_assignment(sub->assignment_id) : std::nullopt;
    if (!a) return nlohmann::json{{"error", "no such submission"}}.dump();
    std::string why;
    const auto g = grader_for(*a, why);
    if (!g)
        return nlohmann::json{{"job", job_id},
                              {"verdict", "grader-error"},
                              {"build_output", "the model solution could not be graded: the teacher is told why"}}
            .dump();
    bool hit = false;
    // The key covers the assignment's grading version and the files but not the submission's id,
    // so equal hand-ins of different submissions share one grading.
    const genv_grade::result r = results.grade(
        grading_key(grading_version(*a), sub->files), [&] { return g->grade(sources(sub->files)); }, hit);
    if (hit) ++cached;
    // Pictures kept for this submission, the same bytes when its result was another's.
    for (const genv_grade::picture_row& p : r.pictures) {
        // Stored under this submission and job even on a hit, since its pictures are looked up by
        // its own ids. Empty ones are skipped, matching the false that result_json() writes for
        // them.
        if (!p.got.empty()) db.put_file(submission_file(sub->id, job_id, "got", p.script, p.name), p.got);
        if (!p.diff.empty()) db.put_file(submission_file(sub->id, job_id, "diff", p.script, p.name), p.diff);
    }
    return result_json(r, job_id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Uses the grader without a solution, as there is nothing to compare with. A program that does not
// build or gives no picture still ends in a result, with the reason in `note`.
std::string job_runner::make_thumbnail(const std::string& share_id)
{
    const auto source = db.share(share_id);
    if (!source) return nlohmann::json{{"error", "no such share"}}.dump();
    const genv_grade::built b = plain.build({{"main.cpp", *source}});
    std::string png, note = b.ok ? "" : "it does not build";
    if (b.ok) {
        const genv_grade::free_run r = plain.run(b.program, {"thumbnail.txt", thumbnail_script, true});
        if (!r.pictures.empty() && !r.pictures[0].bmp.empty())
            png = png_of(r.pictures[0].bmp);
        else
            note = r.pictures.empty() ? "no picture" : r.pictures[0].note;
    }
    if (!png.empty() && !db.put_file(thumbnail_file(share_id), png)) note = "it could not be kept";
    return nlohmann::json{{"ok", !png.empty()}, {"note", note}}.dump();
}

}  // namespace genv_playground
