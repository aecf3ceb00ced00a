// The stores as an older playground left them: opened with only the first `steps` steps of
// their schema run. For the tests of the steps that bring such a database up to date.
#ifndef GENV_PLAYGROUND_SCHEMA_STEPS_HPP
#define GENV_PLAYGROUND_SCHEMA_STEPS_HPP

#include "store.hpp"

namespace genv_playground {

// How many steps each schema has now.
int sqlite_schema_steps();
int postgres_schema_steps();

std::unique_ptr<store> open_sqlite_steps(const std::string& file, int steps, std::string& why);
std::unique_ptr<store> open_postgres_steps(const std::string& conninfo, int steps, std::string& why);

}  // namespace genv_playground

#endif
