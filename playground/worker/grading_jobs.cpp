#include "grading_jobs.hpp"

#include "builder.hpp"

#include <nlohmann/json.hpp>

namespace genv_playground {

namespace {

// The solution's record: {"version": V, "state": "ready"|"failed", "log": ..., "names": {...}}.
std::string manifest_file(const assignment& a) { return "expected/" + a.id; }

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

std::string assignment_version(const assignment& a)
{
    nlohmann::json scripts = nlohmann::json::array();
    for (const script_file& s : a.scripts) scripts.push_back({s.name, s.text});
    return sha256(nlohmann::json{{"solution", a.solution}, {"scripts", scripts}, {"time_limit", a.time_limit}}.dump())
        .substr(0, 16);
}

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

std::string expected_file(const assignment& a, const std::string& script, const std::string& picture)
{
    return "expected/" + a.id + "/" + assignment_version(a) + "/" + script + "/" + picture;
}

std::string expected_url(const assignment& a, const std::string& script, const std::string& picture)
{
    return "/api/assignments/" + a.id + "/expected/" + script + "/" + picture;
}

std::string submission_file(const std::string& submission_id, long long job_id, const std::string& kind,
                            const std::string& script, const std::string& picture)
{
    return "submissions/" + submission_id + "/" + std::to_string(job_id) + "/" + kind + "/" + script + "/" + picture;
}

}  // namespace genv_playground
