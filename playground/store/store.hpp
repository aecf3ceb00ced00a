// What the playground keeps: shared programs, each immutable once shared. One interface, so
// that another database can stand behind it.
#ifndef GENV_PLAYGROUND_STORE_HPP
#define GENV_PLAYGROUND_STORE_HPP

#include <memory>
#include <optional>
#include <string>

namespace genv_playground {

class store {
public:
    virtual ~store() = default;
    // Keeps `source` under the new `id`; false when it could not be kept (the id taken, say).
    virtual bool put_share(const std::string& id, const std::string& source) = 0;
    // The source shared under `id`, if any.
    virtual std::optional<std::string> share(const std::string& id) = 0;
};

// SQLite in `file`, its schema brought up to date; null with `why` when it cannot be opened.
std::unique_ptr<store> open_sqlite(const std::string& file, std::string& why);

}  // namespace genv_playground

#endif
