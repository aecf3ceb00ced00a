// The JSON columns of the stores: files by name, and scripts in order.
#include "columns.hpp"

#include <nlohmann/json.hpp>

namespace genv_playground {

namespace {

// nlohmann throws on bytes that are not UTF-8; here that is a refusal.
std::optional<std::string> dumped(const nlohmann::json& j)
{
    try {
        return j.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> files_json(const std::map<std::string, std::string>& files)
{
    return dumped(nlohmann::json(files));
}

std::optional<std::string> scripts_json(const std::vector<script_file>& scripts)
{
    nlohmann::json out = nlohmann::json::array();
    for (const script_file& s : scripts) out.push_back({{"name", s.name}, {"text", s.text}, {"public", s.is_public}});
    return dumped(out);
}

std::map<std::string, std::string> files_of(const std::string& text)
{
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    std::map<std::string, std::string> out;
    if (j.is_object())
        for (const auto& [name, source] : j.items())
            if (source.is_string()) out[name] = source.get<std::string>();
    return out;
}

std::vector<script_file> scripts_of(const std::string& text)
{
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    std::vector<script_file> out;
    if (j.is_array())
        for (const auto& s : j)
            if (s.is_object()) out.push_back({s.value("name", ""), s.value("text", ""), s.value("public", false)});
    return out;
}

}  // namespace genv_playground
