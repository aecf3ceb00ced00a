// Classes, assignments and submissions over HTTP, tried as each person and as the wrong one.
#include "server.hpp"

#include <gtest/gtest.h>

using namespace playground_test;
using json = nlohmann::json;

namespace {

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

// The hidden script's text and the solution's own words, which no student may see.
const char hidden_text[] = "# hidden-script-marker\nwait 100\nshot hidden.bmp\n";
const char solution_marker[] = "color(0, 200, 0)";

httplib::Headers as(const std::string& key) { return {{"Authorization", "Bearer " + key}}; }

httplib::Result post(httplib::Client& c, const std::string& path, const json& body, const std::string& key = "")
{
    return c.Post(path, key.empty() ? httplib::Headers{} : as(key), body.dump(), "application/json");
}

json assignment_body(const std::string& title)
{
    return {{"title", title},
            {"statement", "Draw a **green** square."},
            {"starter", "#include <graphics.hpp>\nint main() {}\n"},
            {"solution", {{"main.cpp", solution}}},
            {"scripts",
             {{{"name", "one.txt"}, {"text", "wait 100\nshot one.bmp\n"}, {"public", true}},
              {{"name", "two.txt"}, {"text", hidden_text}, {"public", false}}}},
            {"time_limit", 5},
            {"due", "2000-01-01T00:00:00Z"}};
}

class Classes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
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
        ann = join(code1, "Ann");
        bob = join(code1, "Bob");
        zoe = join(code2, "Zoe");
        assignment = body_of(post(c, "/api/classes/" + code1 + "/assignments", assignment_body("Squares"), teacher1))
                         .value("assignment", "");
        submission = body_of(post(c, "/api/assignments/" + assignment + "/submissions",
                                  {{"files", {{"main.cpp", std::string(solution) + "// Ann's\n"}}}}, ann))
                         .value("submission", "");
    }
    static void TearDownTestSuite() { s.reset(); }
    void SetUp() override
    {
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
    for (const std::string& k : {teacher1, ann, zoe}) EXPECT_EQ(db.find(k), std::string::npos);
}

TEST_F(Classes, EachPersonReachesOnlyWhatTheirRoleAllows)
{
    auto c = s->client();
    const std::string a = "/api/assignments/" + assignment, sub = "/api/submissions/" + submission;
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
        {"a student of another class hands in", "POST", a + "/submissions", zoe,
         {{"files", {{"main.cpp", solution}}}}, 404},
        {"the student reads their submission", "GET", sub, ann, nullptr, 200},
        {"the teacher reads it", "GET", sub, teacher1, nullptr, 200},
        {"the teacher reads the class", "GET", "/api/classes/" + code1, teacher1, nullptr, 200},
    };
    for (const auto& k : cases) {
        const httplib::Headers h = k.key.empty() ? httplib::Headers{} : as(k.key);
        const auto r = k.method == "GET"   ? c.Get(k.path, h)
                       : k.method == "PUT" ? c.Put(k.path, h, k.body.dump(), "application/json")
                                           : c.Post(k.path, h, k.body.dump(), "application/json");
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
        if (k.status != 200) {
            EXPECT_TRUE(body_of(r).contains("error")) << k.what;
        }
    }
    // What was refused changed nothing.
    const json kept = body_of(c.Get(a, as(teacher1)));
    EXPECT_EQ(kept.value("title", ""), "Squares");
}

TEST_F(Classes, AStudentSeesThePublicPartsOnly)
{
    auto c = s->client();
    const auto r = c.Get("/api/assignments/" + assignment, as(ann));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->body.find(solution_marker), std::string::npos) << "the solution reached a student";
    EXPECT_EQ(r->body.find("hidden-script-marker"), std::string::npos) << "a hidden script reached a student";
    const json b = body_of(r);
    EXPECT_FALSE(b.contains("solution"));
    ASSERT_EQ(b.at("scripts").size(), 2u);
    EXPECT_EQ(b["scripts"][0].value("text", ""), "wait 100\nshot one.bmp\n");
    EXPECT_FALSE(b["scripts"][1].contains("text"));
    // The class as a student sees it: its assignments, not its students.
    const json cls = body_of(c.Get("/api/classes/" + code1, as(ann)));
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
    EXPECT_TRUE(b.value("late", false)) << b.dump();  // due in 2000
    EXPECT_FALSE(b.contains("files")) << "the student's own files are not sent back";
    const json t = body_of(c.Get("/api/submissions/" + submission, as(teacher1)));
    EXPECT_NE(t.at("files").value("main.cpp", "").find("// Ann's"), std::string::npos);
}

TEST_F(Classes, RefusesBadAssignmentsInPlainWords)
{
    auto c = s->client();
    const auto with = [](const char* field, json v) {
        json b = assignment_body("Bad");
        if (v.is_null())
            b.erase(field);
        else
            b[field] = v;
        return b;
    };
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
    for (const auto& k : cases) {
        const auto r = post(c, "/api/classes/" + code1 + "/assignments", k.body, teacher1);
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
        EXPECT_FALSE(body_of(r).value("error", "").empty()) << k.what;
    }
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

}  // namespace
