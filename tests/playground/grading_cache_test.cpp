// The worker's kept gradings: one grading for identical hand-ins of one assignment as graded,
// nothing kept that may turn out otherwise, bounded, and safe with many threads.
#include "grading_cache.hpp"
#include "grading_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

using namespace genv_playground;
using genv_grade::verdict;

namespace {

// Builds a result with one run and one picture. `note` fills both the picture's `got` and its
// note, which lets a test recognise the result or make it as large as it likes.
genv_grade::result result_of(verdict v, const std::string& note = "")
{
    genv_grade::result r;
    r.verdict = v;
    r.runs.push_back({"one.txt", true, v, "0", 0.1, "", 1, 1, false, {}});
    r.pictures.push_back({"one.txt", "one.bmp", "", note, "", v == verdict::pass, note});
    return r;
}

// Grades `key` in `c`, counting the gradings actually run.
genv_grade::result grade(grading_cache& c, const std::string& key, std::atomic<int>& runs, bool& hit,
                         verdict v = verdict::pass)
{
    // The key doubles as the note, so a result shows which key it was graded for. `runs` goes up
    // only if the cache really calls the function.
    return c.grade(
        key,
        [&] {
            ++runs;
            return result_of(v, key);
        },
        hit);
}

}  // namespace

TEST(GradingCache, IdenticalHandInGradedOnce)
{
    grading_cache c;
    std::atomic<int> runs{0};
    // Starts as true, so the first check proves that the cache sets it to false and does not
    // merely leave it alone.
    bool hit = true;
    grade(c, "a", runs, hit, verdict::wrong_picture);
    EXPECT_FALSE(hit);
    // Asks for a pass this time. Getting the earlier wrong_picture back shows that the function
    // was not called.
    const genv_grade::result again = grade(c, "a", runs, hit, verdict::pass);
    EXPECT_TRUE(hit);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(again.verdict, verdict::wrong_picture) << "not the first grading's result";
    ASSERT_EQ(again.pictures.size(), 1u);
    EXPECT_EQ(again.pictures[0].got, "a") << "the pictures are kept with it";
    grade(c, "b", runs, hit);
    EXPECT_FALSE(hit);
    EXPECT_EQ(runs, 2);
}

TEST(GradingCache, ResultsThatMayTurnOutOtherwiseAreGradedAgain)
{
    // The overall verdict is a crash, which would be kept, but one of its runs timed out. A
    // decision made on the overall verdict alone would get this case wrong.
    genv_grade::result one_run_late = result_of(verdict::crash);
    one_run_late.runs.push_back({"two.txt", false, verdict::timeout, "", 10, "", 0, 1, true, {}});
    const struct {
        const char* what;
        genv_grade::result r;
        bool kept;
    } cases[] = {
        {"a pass", result_of(verdict::pass), true},
        {"a wrong picture", result_of(verdict::wrong_picture), true},
        {"a script mismatch", result_of(verdict::script_mismatch), true},
        {"a crash", result_of(verdict::crash), true},
        {"a timeout", result_of(verdict::timeout), false},
        {"a build error (perhaps out of time)", result_of(verdict::build_error), false},
        {"the grader's own trouble", result_of(verdict::grader_error), false},
        {"a crash where another script ran out of time", one_run_late, false},
    };
    for (const auto& k : cases) {
        grading_cache c;
        int runs = 0;
        bool hit = false;
        // Graded twice in a fresh cache: a kept result runs once, any other twice.
        for (int i = 0; i < 2; ++i)
            c.grade(
                "key",
                [&] {
                    ++runs;
                    return k.r;
                },
                hit);
        EXPECT_EQ(runs, k.kept ? 1 : 2) << k.what;
        EXPECT_EQ(grading_cache::lasting(k.r), k.kept) << k.what;
    }
}

TEST(GradingCache, BoundedByEntriesAndBytesOldestFirst)
{
    std::atomic<int> runs{0};
    bool hit = false;
    grading_cache two(2, 1 << 20);
    for (const char* key : {"a", "b", "c"}) grade(two, key, runs, hit);
    EXPECT_EQ(two.size(), 2u);
    // With room for two, adding c pushed a out. Asking for c first proves that the newest stayed;
    // asking for a then has to grade it again.
    grade(two, "c", runs, hit);
    EXPECT_TRUE(hit);
    grade(two, "a", runs, hit);
    EXPECT_FALSE(hit) << "the oldest is the first to go";

    // A result of about 10 KB, in room for two of them.
    const std::string note(10000, 'x');
    // The size of one entry is measured with a cache of its own, so the bounds below hold however
    // the cache counts its bytes.
    const std::size_t one = [&] {
        grading_cache probe;
        grade(probe, note, runs, hit);
        return probe.bytes();
    }();
    // Room for two and a half entries: two fit, a third does not, and the spare half takes up the
    // one character each suffix adds.
    grading_cache small(100, 2 * one + one / 2);
    for (const char* suffix : {"1", "2", "3"}) grade(small, note + suffix, runs, hit);
    EXPECT_EQ(small.size(), 2u);
    EXPECT_LE(small.bytes(), 2 * one + one / 2);
    grading_cache tiny(100, one / 2);
    grade(tiny, note, runs, hit);
    EXPECT_EQ(tiny.size(), 0u) << "a result larger than the whole bound is not kept";
}

TEST(GradingCache, ThreadsWithTheSameHandInShareOneGrading)
{
    grading_cache c;
    std::atomic<int> runs{0}, hits{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Each thread has its own flag, since a shared one would be written by several threads
            // at once.
            bool hit = false;
            const genv_grade::result r = c.grade(
                "same",
                [&] {
                    ++runs;
                    // The pause keeps the grading going while the other threads arrive, so they
                    // have to wait for it. One that comes after the end finds the kept result and
                    // counts as a hit too, so the totals of 1 and 7 do not depend on timing.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    return result_of(verdict::pass);
                },
                hit);
            hits += hit;
            EXPECT_EQ(r.verdict, verdict::pass);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(hits, 7);
}

TEST(GradingCache, AFailedGradingKeepsNothingAndLeavesNoneHanging)
{
    grading_cache c;
    std::atomic<int> runs{0};
    bool hit = false;
    const auto out_of_memory = [&]() -> genv_grade::result { throw std::bad_alloc(); };
    // The exception must reach the caller as it is. The same key is then graded again at once, and
    // would hang here if the failed attempt were still marked as running.
    EXPECT_THROW(c.grade("k", out_of_memory, hit), std::bad_alloc);
    grade(c, "k", runs, hit);
    EXPECT_FALSE(hit);
    EXPECT_EQ(runs, 1) << "the failed grading was kept, or left the next one waiting";

    // One waiting for the failing grading learns of it (or, come too late, grades itself).
    std::atomic<bool> started{false}, fail_now{false}, waiter_graded{false}, waiter_threw{false};
    std::thread first([&] {
        bool h = false;
        EXPECT_THROW(c.grade(
                         "j",
                         [&]() -> genv_grade::result {
                             started = true;
                             while (!fail_now) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                             throw std::bad_alloc();
                         },
                         h),
                     std::bad_alloc);
    });
    while (!started) std::this_thread::yield();
    // Started only after `started` is set, so the first thread's grading of "j" is already running
    // and this one cannot become the first.
    std::thread waiter([&] {
        bool h = false;
        try {
            c.grade(
                "j",
                [&] {
                    waiter_graded = true;
                    return result_of(verdict::pass);
                },
                h);
        } catch (const std::bad_alloc&) {
            waiter_threw = true;
        }
    });
    // Gives the waiter time to reach the cache before the failure is let loose. Nothing can prove
    // that it got there, which is why two outcomes are accepted below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fail_now = true;
    first.join();
    waiter.join();
    // Exactly one flag must be set: the waiter either got the exception or ran its own grading,
    // not both and not neither.
    EXPECT_NE(waiter_threw, waiter_graded) << "the one waiting neither learnt of the failure nor graded";
}

TEST(GradingCache, KeyDecidedByTheGradingAndEveryFileByte)
{
    const std::string v = "a1/0123456789abcdef/p";
    const struct {
        std::string graded;
        std::map<std::string, std::string> files;
    } cases[] = {
        {v, {{"main.cpp", "int main() {}"}}},
        {v, {{"main.cpp", "int main() {} "}}},
        {"a1/0123456789abcdef/h", {{"main.cpp", "int main() {}"}}},
        {v, {{"main.cpp", "int main() {}"}, {"x.hpp", ""}}},
        {v, {{"main.cp", "pint main() {}"}}},
        {v, {{"a.cpp", "x"}, {"b.cpp", "y"}}},
        {v, {{"a.cpp", "x\n1:b.cpp1:y"}}},
    };
    // A set drops duplicates, so its size falls below the number of cases if two keys agree. The
    // cases include a letter moved from a file's name to its text ("main.cp" and "pint main() {}")
    // and one file whose text imitates the start of a second, so names and texts joined without
    // clear lengths would collide.
    std::set<std::string> keys;
    for (const auto& k : cases) keys.insert(grading_key(k.graded, k.files));
    EXPECT_EQ(keys.size(), std::size(cases)) << "two different hand-ins share a key";
    EXPECT_EQ(grading_key(v, cases[0].files), grading_key(v, {{"main.cpp", "int main() {}"}}));
}

TEST(GradingCache, GradingVersionFollowsWhatDecidesTheResult)
{
    assignment a;
    a.id = "A1";
    a.solution = {{"main.cpp", "int main() {}"}};
    a.scripts = {{"one.txt", "wait 100\n", true}, {"two.txt", "wait 200\n", false}};
    const std::string base = grading_version(a);
    // Begins with the unchanged version, so each change must give a version that differs from that
    // one and from those of the changes before it.
    std::set<std::string> versions{base};
    const auto changed = [&](auto change) {
        // Works on a copy, so changes do not add up and each is judged alone.
        assignment b = a;
        change(b);
        return versions.insert(grading_version(b)).second;
    };
    EXPECT_TRUE(changed([](assignment& b) { b.id = "A2"; }));
    EXPECT_TRUE(changed([](assignment& b) { b.solution["main.cpp"] += " "; }));
    EXPECT_TRUE(changed([](assignment& b) { b.scripts[0].text += "wait 1\n"; }));
    EXPECT_TRUE(changed([](assignment& b) { b.scripts[1].is_public = true; })) << "a script made public";
    EXPECT_TRUE(changed([](assignment& b) { b.time_limit = 3; }));
    // False means the version was already in the set: students' results stay valid when only the
    // title or the statement is reworded.
    EXPECT_FALSE(changed([](assignment& b) { b.title = "Renamed"; }));
    EXPECT_FALSE(changed([](assignment& b) { b.statement = "Said otherwise."; }));
}
