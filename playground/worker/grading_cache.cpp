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
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (const auto it = kept.find(key); it != kept.end()) {
            hit = true;
            return it->second;
        }
    }
    bool first = false;
    // Kept before the others waiting are told: one asking meanwhile finds it.
    const genv_grade::result r = underway.get(
        key,
        [&] {
            genv_grade::result mine = grade();
            if (lasting(mine)) {
                const std::lock_guard<std::mutex> hold(lock);
                keep(key, mine);
            }
            return mine;
        },
        &first);
    if (first) return r;
    // Graded by another thread: its result, unless that one may turn out otherwise.
    if (!lasting(r)) return grade();
    hit = true;
    return r;
}

void grading_cache::keep(const std::string& key, const genv_grade::result& r)
{
    const std::size_t n = size_of(r);
    if (n > most_bytes || most_entries == 0 || kept.count(key)) return;
    kept[key] = r;
    order.push_back(key);
    total += n;
    while (kept.size() > most_entries || total > most_bytes) {
        const auto oldest = kept.find(order.front());
        total -= size_of(oldest->second);
        kept.erase(oldest);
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
