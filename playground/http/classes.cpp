// Classes: a teacher makes one and gets its code and their key; a student joins with the
// code and a name and gets a key of their own. Keys are shown once and kept only as hashes.
#include "front.hpp"

namespace genv_playground {

namespace {

// Codes are typed by students: capitals and digits that cannot be taken for one another.
const char code_letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Must stay equal to the {8} in the routes below, or a new class's code would match none of them.
// With 32 letters to choose from, eight places give 32^8 codes, or 40 bits.
const std::size_t code_length = 8;
const std::size_t key_length = 43;  // 256 bits
// In bytes, measured after trimming: 80 plain letters, but only 40 letters of two bytes each.
const std::size_t max_name = 80;

// A name as shown to the class: trimmed, of printable characters, not too long.
bool name_of(const nlohmann::json& body, std::string& name, httplib::Response& res)
{
    if (!body.contains("name") || !body["name"].is_string())
        return refuse(res, 400, "the request needs {\"name\": \"...\"}, your name as the class knows it"), false;
    name = body["name"].get<std::string>();
    // A name of blanks alone ends up empty without a special case: find_first_not_of gives npos
    // and erase(0, npos) clears it; then npos + 1 wraps to 0, and erase(0) on the empty string
    // does nothing.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name.empty()) return refuse(res, 400, "the name is empty"), false;
    if (name.size() > max_name)
        return refuse(res, 413, "the name is too long: at most " + std::to_string(max_name) + " bytes"), false;
    // Read as unsigned char so that the bytes of UTF-8 letters, 0x80 and up, do not come out
    // negative and pass for control characters.
    for (const unsigned char ch : name)
        if (ch < 0x20 || ch == 0x7f) return refuse(res, 400, "the name has a control character"), false;
    if (!valid_utf8(name)) return refuse(res, 400, "the name is not UTF-8 text"), false;
    return true;
}

// True means the request is already answered with 429 and the handler must return. Making and
// joining classes draw on the same limiter, c.joins.
bool limited(context& c, const httplib::Request& req, httplib::Response& res)
{
    const int wait = c.joins.wait_seconds(client_of(c, req));
    if (wait)
        refuse(res, 429, "too many classes made or joined at once: wait " + std::to_string(wait) + " seconds", wait);
    return wait != 0;
}

}  // namespace

void add_class_routes(httplib::Server& s, context& c)
{
    s.Post("/api/classes", [&c](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json body;
        // An empty body is allowed: `body` then stays null, contains() is false for it, and the
        // teacher is named "Teacher".
        if (!req.body.empty() && !json_of(req, res, body)) return;
        std::string name = "Teacher";
        if (body.contains("name") && !name_of(body, name, res)) return;
        if (limited(c, req, res)) return;
        // Each try draws a new code, key and id, so a code that put_class turned down is not
        // simply offered again. An empty text from the random source ends the loop at once and
        // leads to the 503 below.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string code = random_text(code_letters, code_length), key = random_token(key_length),
                              id = random_token(12);
            if (code.empty() || key.empty() || id.empty()) break;
            // Only the hash goes to the store; this reply is the one place where the key itself
            // appears.
            if (c.store.put_class(code, member{id, code, name, true}, key_hash(key)))
                return reply_json(res, 200, {{"class", code}, {"teacher_key", key}});
        }
        refuse(res, 503, "the class could not be made just now: try again in a few seconds", 5);
    });

    s.Post(R"(/api/classes/([A-Z0-9]{8})/join)", [&c](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json body;
        std::string name;
        if (!json_of(req, res, body) || !name_of(body, name, res) || limited(c, req, res)) return;
        const std::string code = req.matches[1];
        // A code that names no class says nothing of which codes exist beyond that.
        if (c.store.members(code).empty()) {
            if (store_down(c, res)) return;
            return refuse(res, 404, "no class has this code: check it with your teacher");
        }
        const std::string key = random_token(key_length), id = random_token(12);
        if (key.empty() || id.empty() || !c.store.put_member(member{id, code, name, false}, key_hash(key)))
            return refuse(res, 503, "you could not join just now: try again in a few seconds", 5);
        reply_json(res, 200, {{"student_key", key}, {"member", id}});
    });

    // What a member sees of their class: its assignments; the teacher sees its students too.
    s.Get(R"(/api/classes/([A-Z0-9]{8}))", [&c](const httplib::Request& req, httplib::Response& res) {
        const auto who = caller(c, req, res);
        if (!who) return;
        const std::string code = req.matches[1];
        if (who->class_code != code) return refuse(res, 403, "this key is not of this class");
        nlohmann::json list = nlohmann::json::array();
        for (const assignment& a : c.store.assignments(code))
            list.push_back({{"id", a.id}, {"title", a.title}, {"due", iso_time(a.due)}});
        nlohmann::json out = {
            {"class", code}, {"you", {{"name", who->name}, {"teacher", who->teacher}}}, {"assignments", list}};
        if (who->teacher) {
            nlohmann::json students = nlohmann::json::array();
            for (const member& m : c.store.members(code))
                if (!m.teacher) students.push_back({{"id", m.id}, {"name", m.name}});
            out["students"] = students;
        }
        reply_json(res, 200, out);
    });

    s.Post(R"(/api/classes/([A-Z0-9]{8})/assignments)", [&c](const httplib::Request& req, httplib::Response& res) {
        const auto who = caller(c, req, res);
        if (!who) return;
        // Being a teacher is not enough: the key must belong to the class in the URL. The body is
        // parsed only after this check.
        if (!who->teacher || who->class_code != req.matches[1].str())
            return refuse(res, 403, "only the class's teacher can add an assignment");
        nlohmann::json body;
        assignment a;
        if (!json_of(req, res, body) || !assignment_of(body, a, res)) return;
        // Twelve characters, as the assignment routes' {12} pattern expects; change both together.
        a.id = random_token(12);
        a.class_code = who->class_code;
        // An empty id is caught before anything is stored, and the job is queued last because it
        // names the assignment only by its id.
        if (a.id.empty() || !c.store.put_assignment(a) || !c.store.enqueue(job{0, "solution", a.id, "", 0}))
            return refuse(res, 503, "the assignment could not be kept just now: try again in a few seconds", 5);
        reply_json(res, 200, {{"assignment", a.id}});
    });
}

}  // namespace genv_playground
