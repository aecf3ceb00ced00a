// Gradings kept by what decides them, so that identical hand-ins are graded once.
#include "grading_cache.hpp"

#include "builder.hpp"

namespace genv_playground {

namespace {

std::size_t size_of(const genv_grade::result& r)
{
    std::size_t n = sizeof r + r.exit.size() + r.build_output.size() + r.run_output.size() + r.where.text.size();
    for (const genv_grade::script_run& sr : r.runs) n += sizeof sr + sr.output.size() + sr.where.text.size();
    for (const genv_grade::picture_row& p : r.pictures)
        n += sizeof p + p.expected.size() + p.got.size() + p.diff.size() + p.note.size();
    return n;
}

}  // namespace

grading_cache::grading_cache(std::size_t entries, std::size_t bytes) : most_entries(entries), most_bytes(bytes) {}

bool grading_cache::lasting(const genv_grade::result& r)
{
    using genv_grade::verdict;
    if (r.verdict == verdict::grader_error || r.verdict == verdict::build_error) return false;
    // A run out of time may be a run on a busy machine, whatever the verdict of the others.
    for (const genv_grade::script_run& sr : r.runs)
        if (sr.verdict == verdict::timeout) return false;
    return r.verdict != verdict::timeout;
}

genv_grade::result grading_cache::grade(const std::string& key, const std::function<genv_grade::result()>& grade,
                                        bool& hit)
{
    hit = false;
    std::promise<genv_grade::result> mine;
    std::shared_future<genv_grade::result> theirs;
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (const auto it = kept.find(key); it != kept.end()) {
            hit = true;
            return it->second;
        }
        if (const auto it = underway.find(key); it != underway.end())
            theirs = it->second;
        else
            underway[key] = mine.get_future().share();
    }
    if (theirs.valid()) {
        // Being graded by another thread: its result, unless that one may turn out otherwise.
        genv_grade::result r = theirs.get();
        if (lasting(r)) {
            hit = true;
            return r;
        }
        return grade();
    }
    genv_grade::result r;
    try {
        r = grade();
    } catch (...) {
        // Out of memory, say: those waiting learn it too, and nothing is kept.
        {
            const std::lock_guard<std::mutex> hold(lock);
            underway.erase(key);
        }
        mine.set_exception(std::current_exception());
        throw;
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (lasting(r)) keep(key, r);
        underway.erase(key);
    }
    mine.set_value(r);
    return r;
}

void grading_cache::keep(const std::string& key, const genv_grade::result& r)
{
    const std::size_t n = size_of(r);
    if (n > most_bytes || most_entries == 0 || kept.count(key)) return;
    kept[key] = r;
    sizes[key] = n;
    order.push_back(key);
    total += n;
    while (kept.size() > most_entries || total > most_bytes) {
        total -= sizes[order.front()];
        kept.erase(order.front());
        sizes.erase(order.front());
        order.pop_front();
    }
}

std::size_t grading_cache::size()
{
    const std::lock_guard<std::mutex> hold(lock);
    return kept.size();
}

std::size_t grading_cache::bytes()
{
    const std::lock_guard<std::mutex> hold(lock);
    return total;
}

std::string grading_key(const std::string& graded, const std::map<std::string, std::string>& files)
{
    // Each part with its length before it: no two sets of files read the same.
    std::string all = std::to_string(graded.size()) + ":" + graded;
    for (const auto& [name, text] : files)
        all += "\n" + std::to_string(name.size()) + ":" + name + std::to_string(text.size()) + ":" + text;
    return sha256(all);
}

}  // namespace genv_playground
