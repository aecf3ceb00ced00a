// Classes, assignments and submissions over HTTP, tried as each person and as the wrong one.
#include "server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace playground_test;
using json = nlohmann::json;

namespace {

// Stored as the assignment's solution and handed in as a student's work. Tests also edit it by
// searching for "<< refresh" and "    gout.open", so both texts must stay in it: find would
// otherwise return npos, and replace throws std::out_of_range on that.
const char solution[] = R"(#include <graphics.hpp>
using namespace genv;
int main()
{
    gout.open(60, 40);
    gout << move_to(5, 5) << color(0, 200, 0) << box(10, 10) << refresh;
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
    }
}
)";

// Takes one picture, then sends the Escape that ends the solution's event loop. The hidden script
// also takes one, so the two scripts make the two pictures counted in the results.
const char public_text[] = "wait 100\nshot one.bmp\nkey Escape\n";

// The hidden script's text and the solution's own words, which no student may see.
const char hidden_text[] = "# hidden-script-marker\nwait 100\nshot hidden.bmp\nkey Escape\n";
// Must stay a literal piece of `solution`, or the check that it is absent from a student's answer
// would pass whatever the server sent. It holds no character that JSON escapes, so it can be
// searched for in a raw body.
const char solution_marker[] = "color(0, 200, 0)";

// The submission once graded, or what it was when `seconds` ran out.
json graded(httplib::Client& c, const std::string& id, const std::string& key, int seconds = 120)
{
    // Declared outside the loop so that the last answer is returned when time runs out. Callers
    // therefore check "state" and print the answer, rather than taking a return as success.
    json b;
    // Four polls a second, so the default of 120 seconds makes 480 polls. The time the requests
    // take comes on top.
    for (int i = 0; i < seconds * 4; ++i) {
        b = body_of(c.Get("/api/submissions/" + id, {{"Authorization", "Bearer " + key}}));
        if (b.value("state", "") == "done") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return b;
}

// Teachers' and students' keys travel in the same header, so a test changes person just by passing
// another key.
httplib::Headers as(const std::string& key) { return {{"Authorization", "Bearer " + key}}; }

// An empty key sends no Authorization header at all, not an empty one. Making a class and joining
// one are called this way, as the caller has no key before the answer comes.
httplib::Result post(httplib::Client& c, const std::string& path, const json& body, const std::string& key = "")
{
    return c.Post(path, key.empty() ? httplib::Headers{} : as(key), body.dump(), "application/json");
}

// A valid assignment that tests alter one field at a time. The public script comes first and the
// hidden one second, and tests rely on those positions. The due time lies in the past, so each
// hand-in counts as late.
json assignment_body(const std::string& title)
{
    // nlohmann::json reads a braced list as an object when each element is a pair starting with a
    // string, and as an array otherwise. That is why "scripts" has one more level of braces than
    // "solution": it becomes an array of two objects.
    return {{"title", title},
            {"statement", "Draw a **green** square."},
            {"starter", "#include <graphics.hpp>\nint main() {}\n"},
            {"solution", {{"main.cpp", solution}}},
            {"scripts",
             {{{"name", "one.txt"}, {"text", public_text}, {"public", true}},
              {{"name", "two.txt"}, {"text", hidden_text}, {"public", false}}}},
            {"time_limit", 5},
            {"due", "2000-01-01T00:00:00Z"}};
}

// A class whose one assignment has `source` for its solution, and a student's hand-in of
// the same, made through `c`.
struct hand_in {
    // The class code, the two keys and the two ids gained on the way to a hand-in. Each later
    // request needs what earlier ones returned, so tests check `submission`, the last of the
    // chain, to know that the set-up worked.
    std::string code, teacher, assignment, student, submission;
};

// Goes through the steps in the order the server needs them: the class, its assignment under the
// teacher's key, the student's joining, then the hand-in under the student's key. Solution and
// hand-in are the same source, so the right verdict is "pass".
hand_in hand_in_of(httplib::Client& c, const std::string& source = solution, int time_limit = 5)
{
    hand_in h;
    const json t = body_of(post(c, "/api/classes", json::object()));
    h.code = t.value("class", "");
    h.teacher = t.value("teacher_key", "");
    json body = assignment_body("Handed in");
    // Replaces the whole file map, so main.cpp is the solution's one file whatever `source` holds.
    body["solution"] = {{"main.cpp", source}};
    body["time_limit"] = time_limit;
    h.assignment = body_of(post(c, "/api/classes/" + h.code + "/assignments", body, h.teacher)).value("assignment", "");
    h.student = body_of(post(c, "/api/classes/" + h.code + "/join", {{"name", "Ann"}})).value("student_key", "");
    h.submission = body_of(post(c, "/api/assignments/" + h.assignment + "/submissions",
                                {{"files", {{"main.cpp", source}}}}, h.student))
                       .value("submission", "");
    return h;
}

// The solution, slow to start (seconds of CPU before its window): still being graded when
// its grader is killed.
std::string slow_solution()
{
    std::string slow = solution;
    // Replacing zero characters inserts the loop in front of the call. `volatile` keeps the
    // compiler from removing a loop with no effect. What is drawn stays the same, so a slow
    // hand-in still passes if its time limit allows for the loop; callers give it 30 seconds.
    slow.replace(slow.find("    gout.open"), 0, "    for (volatile long i = 0; i < 3000000000L; ++i) {\n    }\n");
    return slow;
}

// The hand-in's state once it is being graded, or when `seconds` ran out.
std::string wait_until_grading(httplib::Client& c, const hand_in& h, int seconds = 240)
{
    std::string state;
    // Polls every 50 ms, not every 250 as `graded` does, because "grading" is a passing state that
    // a slower poll could miss. A hand-in that gets to "done" unseen does not end the loop: it
    // goes on until the time is up and returns "done", which fails the caller's check.
    for (int i = 0; i < seconds * 20 && state != "grading"; ++i) {
        state = body_of(c.Get("/api/submissions/" + h.submission, as(h.student))).value("state", "");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return state;
}

// One server and one set of people serve the whole suite, as starting and filling a server for
// each test would be slow. Tests count the first class's members and assignments (two students,
// one assignment), so a test that adds to that class for good would break others.
class Classes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once, before the suite's first test. A request that fails here leaves its string
        // empty, which SetUp then reports in each test.
        s = std::make_unique<server>();
        auto c = s->client();
        const auto make = [&](std::string& code, std::string& key) {
            const json b = body_of(post(c, "/api/classes", json::object()));
            code = b.value("class", "");
            key = b.value("teacher_key", "");
        };
        make(code1, teacher1);
        make(code2, teacher2);
        const auto join = [&](const std::string& code, const std::string& name) {
            return body_of(post(c, "/api/classes/" + code + "/join", {{"name", name}})).value("student_key", "");
        };
        // Ann and Bob are classmates, and Zoe belongs to the second class. Between them the tests
        // can try an owner, a classmate and an outsider.
        ann = join(code1, "Ann");
        bob = join(code1, "Bob");
        zoe = join(code2, "Zoe");
        assignment = body_of(post(c, "/api/classes/" + code1 + "/assignments", assignment_body("Squares"), teacher1))
                         .value("assignment", "");
        // The added comment changes the file but not the picture: Ann's work still passes, and the
        // teacher's view of it can be told from the plain solution.
        submission = body_of(post(c, "/api/assignments/" + assignment + "/submissions",
                                  {{"files", {{"main.cpp", std::string(solution) + "// Ann's\n"}}}}, ann))
                         .value("submission", "");
    }
    // Destroys the server when the suite ends; being static, it would otherwise live until the
    // program exits.
    static void TearDownTestSuite() { s.reset(); }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the keys
        // and ids without checking them again.
        ASSERT_GT(s->port, 0) << "the server did not start";
        for (const std::string* v : {&code1, &code2, &teacher1, &teacher2, &ann, &bob, &zoe, &assignment, &submission})
            ASSERT_FALSE(v->empty()) << "the class was not set up";
    }
    static inline std::unique_ptr<server> s;
    static inline std::string code1, code2, teacher1, teacher2, ann, bob, zoe, assignment, submission;
};

TEST_F(Classes, KeysAndCodesAreLongRandomAndDistinct)
{
    EXPECT_EQ(code1.size(), 8u);
    EXPECT_NE(code1, code2);
    for (const std::string& k : {teacher1, teacher2, ann, bob, zoe}) EXPECT_GE(k.size(), 40u);
    EXPECT_NE(ann, bob);
    // Kept only as hashes: no key is in the database file.
    const std::string db = read_text(s->data / "playground.db") + read_text(s->data / "playground.db-wal");
    // Both files are searched because SQLite in write-ahead mode can hold recent writes in the
    // -wal file before they reach the main one.
    for (const std::string& k : {teacher1, ann, zoe}) EXPECT_EQ(db.find(k), std::string::npos);
}

TEST_F(Classes, EachPersonReachesOnlyWhatTheirRoleAllows)
{
    auto c = s->client();
    const std::string a = "/api/assignments/" + assignment, sub = "/api/submissions/" + submission;
    // The statuses follow a pattern. No key or an unknown one gets 401. An assignment or
    // submission the person has no part in gets 404, as if it did not exist, while a class named
    // by its code gets 403. A member whose role does not allow the action also gets 403. So Zoe
    // gets 404 for the first class's assignment but 403 for the class itself.
    const struct {
        const char* what;
        std::string method, path, key;
        json body;
        int status;
    } cases[] = {
        {"no key", "GET", a, "", nullptr, 401},
        {"a made-up key", "GET", a, std::string(43, 'A'), nullptr, 401},
        {"the teacher of another class", "GET", a, teacher2, nullptr, 404},
        {"a student of another class", "GET", a, zoe, nullptr, 404},
        {"a student changes the assignment", "PUT", a, ann, assignment_body("Mine now"), 403},
        {"another teacher changes it", "PUT", a, teacher2, assignment_body("Mine now"), 404},
        {"a student adds an assignment", "POST", "/api/classes/" + code1 + "/assignments", bob,
         assignment_body("Extra"), 403},
        {"another teacher adds one", "POST", "/api/classes/" + code1 + "/assignments", teacher2,
         assignment_body("Extra"), 403},
        {"a student grades again", "POST", a + "/regrade", ann, json::object(), 403},
        {"a classmate reads a submission", "GET", sub, bob, nullptr, 404},
        {"another teacher reads it", "GET", sub, teacher2, nullptr, 404},
        {"a student of another class reads it", "GET", sub, zoe, nullptr, 404},
        {"a student fetches a hidden script's picture", "GET", a + "/expected/two.txt/hidden.bmp", ann, nullptr, 404},
        {"a student reads another class", "GET", "/api/classes/" + code1, zoe, nullptr, 403},
        {"a teacher hands in", "POST", a + "/submissions", teacher1, {{"files", {{"main.cpp", solution}}}}, 403},
        {"a student of another class hands in",
         "POST",
         a + "/submissions",
         zoe,
         {{"files", {{"main.cpp", solution}}}},
         404},
        {"the student reads their submission", "GET", sub, ann, nullptr, 200},
        {"the teacher reads it", "GET", sub, teacher1, nullptr, 200},
        {"the teacher reads the class", "GET", "/api/classes/" + code1, teacher1, nullptr, 200},
    };
    for (const auto& k : cases) {
        const httplib::Headers h = k.key.empty() ? httplib::Headers{} : as(k.key);
        // GET sends no body, so its cases carry a null one. PUT and POST send theirs as JSON.
        const auto r = k.method == "GET"   ? c.Get(k.path, h)
                       : k.method == "PUT" ? c.Put(k.path, h, k.body.dump(), "application/json")
                                           : c.Post(k.path, h, k.body.dump(), "application/json");
        // A Result is false when no answer came at all, and reading its status would then be
        // invalid, so this check must come first.
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
        if (k.status != 200) {
            EXPECT_TRUE(body_of(r).contains("error")) << k.what;
        }
    }
    // What was refused changed nothing.
    const json kept = body_of(c.Get(a, as(teacher1)));
    // Two refused PUTs carried the title "Mine now"; the old title shows that neither was stored
    // before it was refused.
    EXPECT_EQ(kept.value("title", ""), "Squares");
}

TEST_F(Classes, AStudentSeesThePublicPartsOnly)
{
    auto c = s->client();
    const auto r = c.Get("/api/assignments/" + assignment, as(ann));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The raw text is searched, not chosen fields, so a leak under any name in the answer is
    // caught.
    EXPECT_EQ(r->body.find(solution_marker), std::string::npos) << "the solution reached a student";
    EXPECT_EQ(r->body.find("hidden-script-marker"), std::string::npos) << "a hidden script reached a student";
    const json b = body_of(r);
    EXPECT_FALSE(b.contains("solution"));
    // A student is told that the hidden script exists, but its entry has no text.
    ASSERT_EQ(b.at("scripts").size(), 2u);
    EXPECT_EQ(b["scripts"][0].value("text", ""), public_text);
    EXPECT_FALSE(b["scripts"][1].contains("text"));
    // The class as a student sees it: its assignments, not its students.
    const json cls = body_of(c.Get("/api/classes/" + code1, as(ann)));
    // Holds because the other tests' attempts to add assignments to this class are refused,
    // whatever order the tests run in.
    EXPECT_EQ(cls.at("assignments").size(), 1u);
    EXPECT_FALSE(cls.contains("students"));
    // The teacher sees all.
    const json t = body_of(c.Get("/api/assignments/" + assignment, as(teacher1)));
    EXPECT_EQ(t.at("solution").value("main.cpp", ""), solution);
    EXPECT_EQ(t["scripts"][1].value("text", ""), hidden_text);
    EXPECT_EQ(body_of(c.Get("/api/classes/" + code1, as(teacher1))).at("students").size(), 2u);
}

TEST_F(Classes, ASubmissionIsKeptAndMarkedLate)
{
    auto c = s->client();
    const json b = body_of(c.Get("/api/submissions/" + submission, as(ann)));
    // The default is false, so an answer without the field fails as well.
    EXPECT_TRUE(b.value("late", false)) << b.dump();  // due in 2000
    EXPECT_FALSE(b.contains("files")) << "the student's own files are not sent back";
    const json t = body_of(c.Get("/api/submissions/" + submission, as(teacher1)));
    EXPECT_NE(t.at("files").value("main.cpp", "").find("// Ann's"), std::string::npos);
}

TEST_F(Classes, RefusesBadAssignmentsInPlainWords)
{
    auto c = s->client();
    // Null takes the field out and any other value replaces it. Each case is thus a valid
    // assignment with one thing wrong, and the refusal can be put down to that field.
    const auto with = [](const char* field, json v) {
        json b = assignment_body("Bad");
        if (v.is_null())
            b.erase(field);
        else
            b[field] = v;
        return b;
    };
    // Text over a size limit gets 413, here a statement of 70 * 1024 = 71680 characters. The other
    // cases get 400.
    const struct {
        const char* what;
        json body;
        int status;
    } cases[] = {
        {"no title", with("title", nullptr), 400},
        {"an empty title", with("title", ""), 400},
        {"no solution", with("solution", nullptr), 400},
        {"a solution file that climbs", with("solution", {{"../main.cpp", solution}}), 400},
        {"a solution with no .cpp", with("solution", {{"main.hpp", solution}}), 400},
        {"no scripts", with("scripts", json::array()), 400},
        {"a script name that climbs", with("scripts", {{{"name", "../x"}, {"text", "wait 1"}}}), 400},
        {"two scripts of one name",
         with("scripts", {{{"name", "a.txt"}, {"text", "wait 1"}}, {{"name", "a.txt"}, {"text", "wait 2"}}}), 400},
        {"a time limit of an hour", with("time_limit", 3600), 400},
        {"a due time with no zone", with("due", "2027-01-31T23:59:00"), 400},
        {"a due time that is not one", with("due", "next Friday"), 400},
        {"a statement too long", with("statement", std::string(70 * 1024, 'x')), 413},
        {"a title that is not text", with("title", 5), 400},
    };
    // The class's own teacher sends these, so a refusal comes from the body and not from the role.
    for (const auto& k : cases) {
        const auto r = post(c, "/api/classes/" + code1 + "/assignments", k.body, teacher1);
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
        EXPECT_FALSE(body_of(r).value("error", "").empty()) << k.what;
    }
    // Joining needs no key. A name of spaces counts as empty, and the unknown code has the usual
    // eight characters, so its length does not give it away.
    const struct {
        const char* what;
        std::string path;
        json body;
        int status;
    } joins[] = {
        {"no name", "/api/classes/" + code1 + "/join", json::object(), 400},
        {"an empty name", "/api/classes/" + code1 + "/join", {{"name", "  "}}, 400},
        {"a name with a newline", "/api/classes/" + code1 + "/join", {{"name", "Ann\nBob"}}, 400},
        {"a name too long", "/api/classes/" + code1 + "/join", {{"name", std::string(200, 'x')}}, 413},
        {"no such class", "/api/classes/ZZZZZZZZ/join", {{"name", "Ann"}}, 404},
    };
    for (const auto& k : joins) {
        const auto r = post(c, k.path, k.body);
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
    }
}

TEST_F(Classes, SubmissionsAreGradedWithTheirDifference)
{
    auto c = s->client();
    // One pixel more than the solution draws.
    std::string off = solution;
    // Inserted just before the refresh, the dot is part of the picture the scripts take. At (40,
    // 30) it lies inside the 60 by 40 window and clear of the 10 by 10 box drawn at (5, 5), so
    // exactly one pixel differs.
    off.replace(off.find("<< refresh"), 0, "<< move_to(40, 30) << dot ");
    const std::string bobs =
        body_of(post(c, "/api/assignments/" + assignment + "/submissions", {{"files", {{"main.cpp", off}}}}, bob))
            .value("submission", "");
    ASSERT_FALSE(bobs.empty());
    // The waits follow one another, each with its own 120 seconds, so Bob's begins once Ann's has
    // ended.
    const json a = graded(c, submission, ann), b = graded(c, bobs, bob);
    ASSERT_EQ(a.value("state", ""), "done") << a.dump(1);
    ASSERT_EQ(b.value("state", ""), "done") << b.dump(1);
    EXPECT_EQ(a.value("verdict", ""), "pass") << a.dump(1);
    EXPECT_EQ(b.value("verdict", ""), "wrong-picture") << b.dump(1);
    // The public script's picture with its difference; the hidden one only failed.
    ASSERT_EQ(b.at("pictures").size(), 1u) << b.dump(1);
    const json p = b["pictures"][0];
    EXPECT_EQ(p.value("note", ""), "1 pixels differ");
    for (const char* k : {"expected", "got", "diff"}) {
        // An address left out of the answer turns into "/none", so the failure shows as a wrong
        // status for that picture.
        const auto r = c.Get(p.value(k, "/none"), as(bob));
        ASSERT_TRUE(r) << k;
        EXPECT_EQ(r->status, 200) << k << ' ' << p.value(k, "");
        // BMP files begin with the letters BM.
        EXPECT_EQ(r->body.substr(0, 2), "BM") << k;
    }
    ASSERT_EQ(b.at("scripts").size(), 2u);
    // Comparing the whole object also rules out extra fields, such as a note that would tell the
    // student about the hidden picture.
    EXPECT_EQ(b["scripts"][1], (json{{"name", "two.txt"}, {"public", false}, {"passed", false}}));
    EXPECT_EQ(b.dump().find("hidden"), std::string::npos) << "a hidden picture's name reached the student";
    // Nobody else's pictures, nor a hidden one by its address.
    const std::string got = p.value("got", "");
    // Bob's own address is cut before "/one.txt/" and given the hidden script's tail:
    // "P/one.txt/one.bmp" becomes "P/two.txt/hidden.bmp". The teacher fetches the same address
    // below and gets 200, which proves that Bob's 404 is a refusal and not a mistyped path.
    const std::string hidden = got.substr(0, got.find("/one.txt/")) + "/two.txt/hidden.bmp";
    EXPECT_EQ(c.Get(got, as(ann))->status, 404);
    EXPECT_EQ(c.Get(hidden, as(bob))->status, 404);
    // The teacher sees the hidden script's result and picture.
    const json t = graded(c, bobs, teacher1);
    // The teacher's answer holds a picture for each of the two scripts, where Bob's held one.
    EXPECT_EQ(t.at("pictures").size(), 2u);
    const auto teacher_hidden = c.Get(hidden, as(teacher1));
    ASSERT_TRUE(teacher_hidden);
    EXPECT_EQ(teacher_hidden->status, 200);

    // The class's results, for the teacher only: genv-grade's CSV, the class view's JSON and
    // the hand-ins as genv-grade's folders.
    const std::string base = "/api/assignments/" + assignment;
    for (const char* what : {"/report.csv", "/report", "/submissions.zip"})
        EXPECT_EQ(c.Get(base + what, as(ann))->status, 403) << what;
    const auto csv = c.Get(base + "/report.csv", as(teacher1));
    ASSERT_EQ(csv->status, 200);
    EXPECT_EQ(csv->body.substr(0, csv->body.find('\n')),
              "student,verdict,exit,pictures_matched,pictures_total,seconds");
    // The leading newline ties the match to the start of a row, and the text stops before the
    // seconds, which vary from run to run. Ann has 2 of 2 pictures, and Bob below has 0 of 2,
    // since his dot spoils both scripts' pictures.
    EXPECT_NE(csv->body.find("\nAnn (late),pass,0,2,2,"), std::string::npos) << csv->body;
    EXPECT_NE(csv->body.find("\nBob (late),wrong-picture,0,0,2,"), std::string::npos) << csv->body;
    const json report = body_of(c.Get(base + "/report", as(teacher1)));
    ASSERT_EQ(report.at("students").size(), 2u) << report.dump(1);
    // rfind with position 0 tries a match at the very start only, so this checks that each address
    // begins with the assignment's own path.
    for (const json& st : report["students"])
        for (const json& pic : st.at("pictures"))
            EXPECT_EQ(pic.value("expected", "").rfind("/api/assignments/" + assignment + "/expected/", 0), 0u);
    const auto zip = c.Get(base + "/submissions.zip", as(teacher1));
    ASSERT_EQ(zip->status, 200);
    // These four bytes open a ZIP archive's first entry. File names are stored uncompressed, so
    // the students' names can be looked for in the raw bytes below.
    EXPECT_EQ(zip->body.substr(0, 4), "PK\x03\x04");
    EXPECT_NE(zip->body.find("Ann-"), std::string::npos);
    EXPECT_NE(zip->body.find("Bob-"), std::string::npos);
}

// The worker's count of gradings answered with an identical one's result.
long long cached_gradings(httplib::Client& c)
{
    const auto r = c.Get("/metrics");
    // The newline in front and the space behind make the name match a sample line only, not a
    // comment line that mentions it or a longer name that starts with it.
    const std::string name = "\ngenv_playground_gradings_cached_total ";
    const std::size_t at = r ? r->body.find(name) : std::string::npos;
    // Gives -1 when there is no answer or no such counter, so the caller can tell that from a
    // count of zero. atoll stops at the end of the number.
    return at == std::string::npos ? -1 : std::atoll(r->body.c_str() + at + name.size());
}

// Identical hand-ins are graded once, each keeping pictures of its own; once the teacher
// hides a script, the same files are graded again and that script is hidden from them.
TEST(ClassesGradings, IdenticalHandInsShareOneGradingUntilTheAssignmentChanges)
{
    // A server of its own, so that no other test's hand-ins add to the counter.
    server one;
    ASSERT_GT(one.port, 0);
    auto c = one.client();
    const json t = body_of(post(c, "/api/classes", json::object()));
    const std::string code = t.value("class", ""), teacher = t.value("teacher_key", "");
    const std::string id = body_of(post(c, "/api/classes/" + code + "/assignments", assignment_body("Same"), teacher))
                               .value("assignment", "");
    const std::string ann =
        body_of(post(c, "/api/classes/" + code + "/join", {{"name", "Ann"}})).value("student_key", "");
    const std::string bob =
        body_of(post(c, "/api/classes/" + code + "/join", {{"name", "Bob"}})).value("student_key", "");
    // A wrong picture is handed in, not a right one, because its result has the "got" and "diff"
    // pictures that are compared below.
    std::string off = solution;
    off.replace(off.find("<< refresh"), 0, "<< move_to(40, 30) << dot ");
    const auto hand_in = [&](const std::string& key) {
        return body_of(post(c, "/api/assignments/" + id + "/submissions", {{"files", {{"main.cpp", off}}}}, key))
            .value("submission", "");
    };
    const std::string first = hand_in(ann);
    ASSERT_FALSE(first.empty());
    const json a = graded(c, first, ann);
    ASSERT_EQ(a.value("verdict", ""), "wrong-picture") << a.dump(1);
    // Read after Ann's grading is done and before Bob hands in, so a rise of one can come only
    // from his.
    const long long before = cached_gradings(c);
    ASSERT_GE(before, 0) << "no count of kept gradings in the metrics";
    const std::string second = hand_in(bob);
    const json b = graded(c, second, bob);
    EXPECT_EQ(b.value("verdict", ""), "wrong-picture") << b.dump(1);
    EXPECT_EQ(cached_gradings(c), before + 1) << "the same files were graded again";
    // Bob's pictures are his own to fetch, the same bytes as Ann's.
    ASSERT_EQ(b.at("pictures").size(), 1u) << b.dump(1);
    for (const char* k : {"got", "diff"}) {
        const std::string url = b["pictures"][0].value(k, "");
        // The address must name Bob's own submission. Sharing the result must not send him to
        // Ann's, which he may not read.
        EXPECT_NE(url.find("/submissions/" + second + "/"), std::string::npos) << k << ": " << url;
        const auto his = c.Get(url, as(bob)), hers = c.Get(a["pictures"][0].value(k, ""), as(ann));
        ASSERT_TRUE(his && hers) << k;
        EXPECT_EQ(his->status, 200) << k;
        EXPECT_EQ(his->body, hers->body) << k;
    }

    // The public script hidden: the same files again are graded as the assignment is now.
    json hidden = assignment_body("Same");
    // The files and the script's text stay as they were, so a result reused by files alone would
    // still show this script's picture.
    hidden["scripts"][0]["public"] = false;
    ASSERT_EQ(c.Put("/api/assignments/" + id, as(teacher), hidden.dump(), "application/json")->status, 200);
    const json again = graded(c, hand_in(bob), bob);
    EXPECT_EQ(again.value("verdict", ""), "wrong-picture") << again.dump(1);
    // The count has not moved since Bob's first hand-in, so this one was really graded again.
    EXPECT_EQ(cached_gradings(c), before + 1) << "graded as the assignment was before";
    ASSERT_EQ(again.at("scripts").size(), 2u) << again.dump(1);
    EXPECT_EQ(again["scripts"][0], (json{{"name", "one.txt"}, {"public", false}, {"passed", false}})) << again.dump(1);
    EXPECT_TRUE(again.at("pictures").empty()) << again.dump(1);
}

// A server killed while grading: started again on the same data, it grades the
// submission once the dead one's lease has run out.
TEST(ClassesRestart, ARestartRequeuesWhatWasBeingGraded)
{
    // Held by pointer so that this server can be destroyed in mid-test, before another starts on
    // its data.
    auto first = std::make_unique<server>();
    ASSERT_GT(first->port, 0);
    // Set before the kill, because the second server needs the data after this object is gone. The
    // path is copied for the same reason.
    first->keep_data = true;
    const fs::path data = first->data;
    auto c = first->client();
    const hand_in h = hand_in_of(c, slow_solution(), 30);
    ASSERT_FALSE(h.submission.empty());
    // The kill must fall during the grading; one that came earlier would leave a plain queued job
    // and not try the lease.
    ASSERT_EQ(wait_until_grading(c, h, 120), "grading");
    // SIGKILL cannot be caught, so the server has no chance to hand the job back or tidy up.
    first->stop(SIGKILL);
    first.reset();
    server second({}, data);
    ASSERT_GT(second.port, 0);
    auto c2 = second.client();
    // Twice the usual wait, since the old lease must run out before the grading even starts.
    const json done = graded(c2, h.submission, h.student, 240);
    EXPECT_EQ(done.value("state", ""), "done") << done.dump(1);
    EXPECT_EQ(done.value("verdict", ""), "pass") << done.dump(1);
}

// PostgreSQL stopped and started again under a running server (only where the test is given
// the commands: tests/playground/run.sh's pass on PostgreSQL): meanwhile every answer is a
// 503 with Retry-After, never a wrong one; then the server goes on by itself, with all it
// acknowledged before.
TEST(ClassesDatabase, ARestartOfTheDatabaseIsABusySpell)
{
    const std::string stop = env("GENV_TEST_POSTGRES_STOP"), start = env("GENV_TEST_POSTGRES_START");
    // Without a stop command and a PostgreSQL database named for the test, there is nothing to
    // restart, so the test is skipped and not failed.
    if (stop.empty() || env("GENV_TEST_PLAYGROUND_DATABASE").empty())
        GTEST_SKIP() << "no PostgreSQL of the test's own to stop";
    server one;
    ASSERT_GT(one.port, 0);
    auto c = one.client();
    const hand_in h = hand_in_of(c);
    ASSERT_FALSE(h.submission.empty());
    ASSERT_EQ(std::system((stop + " >/dev/null").c_str()), 0);
    const struct {
        const char* what;
        // Requests are kept as functions so that the loop makes each one in turn and checks it
        // before the next. Reads, writes and the readiness check must all answer alike.
        std::function<httplib::Result()> ask;
    } asks[] = {
        {"the class", [&] { return c.Get("/api/classes/" + h.code, as(h.teacher)); }},
        {"the submission", [&] { return c.Get("/api/submissions/" + h.submission, as(h.student)); }},
        {"a hand-in",
         [&] {
             return post(c, "/api/assignments/" + h.assignment + "/submissions", {{"files", {{"main.cpp", solution}}}},
                         h.student);
         }},
        {"a join",
         [&] {
             return post(c, "/api/classes/" + h.code + "/join", {{"name", "Bob"}});
         }},
        {"readiness", [&] { return c.Get("/readyz"); }},
    };
    for (const auto& k : asks) {
        const auto r = k.ask();
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, 503) << k.what << ": " << r->body;
        EXPECT_FALSE(r->get_header_value("Retry-After").empty()) << k.what;
    }
    ASSERT_EQ(std::system((start + " >/dev/null").c_str()), 0);
    int status = 0;
    // At most 120 polls 250 ms apart, about 30 seconds plus the requests' own time. No answer
    // counts as status 0, so the loop tries again.
    for (int i = 0; i < 120 && status != 200; ++i) {
        const auto r = c.Get("/api/submissions/" + h.submission, as(h.student));
        status = r ? r->status : 0;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(status, 200) << "the server did not come back";
    EXPECT_EQ(c.Get("/api/classes/" + h.code, as(h.teacher))->status, 200);
    // The hand-in acknowledged before the spell is graded all the same, and rightly.
    const json b = graded(c, h.submission, h.student);
    EXPECT_EQ(b.value("state", ""), "done");
    EXPECT_EQ(b.value("verdict", ""), "pass") << b.dump();
}

// Front end and workers apart, around one store: a worker killed while grading leaves its
// job, which another takes once the lease has run out and finishes, once.
TEST(ClassesWorkers, AJobOfAKilledWorkerIsDoneByAnother)
{
    server front({}, {}, "serve");
    ASSERT_GT(front.port, 0);
    // The data directory is the front end's but the workers use it too, so it must be kept while
    // they come and go.
    front.keep_data = true;
    auto worker = std::make_unique<server>(std::vector<std::string>{}, front.data, "worker");
    auto c = front.client();
    const hand_in h = hand_in_of(c, slow_solution(), 30);
    ASSERT_FALSE(h.submission.empty());
    ASSERT_EQ(wait_until_grading(c, h), "grading");
    worker->keep_data = true;
    worker->stop(SIGKILL);
    worker.reset();
    server second({}, front.data, "worker");
    const json done = graded(c, h.submission, h.student, 240);
    EXPECT_EQ(done.value("state", ""), "done") << done.dump(1);
    EXPECT_EQ(done.value("verdict", ""), "pass") << done.dump(1);
    // Taken again by the second worker: its second attempt, and the only result.
    EXPECT_NE(read_text(second.log).find(" grade attempt 2 "), std::string::npos) << read_text(second.log);
    // Objects are destroyed in reverse order, so the second worker goes first and must leave the
    // data alone. The front end goes last and may then clear it.
    second.keep_data = true;
    front.keep_data = false;
}

// Two front ends around one store: one killed while a student waits, the other answers
// for the same submission, graded by a worker of its own.
TEST(ClassesWorkers, AFrontEndKilledLeavesTheOtherAnswering)
{
    auto first = std::make_unique<server>(std::vector<std::string>{}, fs::path{}, "serve");
    ASSERT_GT(first->port, 0);
    // Started on the first one's data while that one runs, so both serve the same store at once.
    server second({}, first->data, "serve");
    ASSERT_GT(second.port, 0);
    second.keep_data = true;
    auto c = first->client();
    const hand_in h = hand_in_of(c);
    ASSERT_FALSE(h.submission.empty());
    // Nothing grades it yet: no worker. The first front end goes while the student waits.
    EXPECT_EQ(body_of(c.Get("/api/submissions/" + h.submission, as(h.student))).value("state", ""), "queued");
    const fs::path data = first->data;
    first->keep_data = true;
    first->stop(SIGKILL);
    first.reset();
    server worker({}, data, "worker");
    worker.keep_data = true;
    // The keys were issued through the first front end. That the second accepts them shows they
    // are kept in the shared store and not in one process.
    auto c2 = second.client();
    const json done = graded(c2, h.submission, h.student, 240);
    EXPECT_EQ(done.value("state", ""), "done") << done.dump(1);
    EXPECT_EQ(done.value("verdict", ""), "pass") << done.dump(1);
    // The worker was declared later and is destroyed earlier, so this server is the last to use
    // the data and can clear it.
    second.keep_data = false;
}

}  // namespace
