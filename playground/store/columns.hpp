// What a store keeps as JSON text in one column: a submission's files, an assignment's
// solution and scripts. Both stores write and read them the same way.
#ifndef GENV_PLAYGROUND_COLUMNS_HPP
#define GENV_PLAYGROUND_COLUMNS_HPP

#include "store.hpp"

namespace genv_playground {

// None when a name or a text is not UTF-8, which JSON cannot hold: the store refuses it.
std::optional<std::string> files_json(const std::map<std::string, std::string>& files);
std::optional<std::string> scripts_json(const std::vector<script_file>& scripts);

// What the JSON holds; whatever is not of the expected shape is left out.
std::map<std::string, std::string> files_of(const std::string& text);
std::vector<script_file> scripts_of(const std::string& text);

}  // namespace genv_playground

#endif
