// Work asked for by several threads at once under one key, done once: the first thread to
// ask does it, the others wait for its result (or its exception).
#ifndef GENV_PLAYGROUND_SHARED_ONCE_HPP
#define GENV_PLAYGROUND_SHARED_ONCE_HPP

#include <exception>
#include <functional>
#include <future>
#include <map>
#include <mutex>

namespace genv_playground {

template <class Key, class Value>
class shared_once {
public:
    // What `work` gives for `key`; `first`, when given: this thread did it, rather than
    // waited for it.
    Value get(const Key& key, const std::function<Value()>& work, bool* first = nullptr)
    {
        std::promise<Value> mine;
        std::shared_future<Value> theirs;
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (const auto it = underway.find(key); it != underway.end())
                theirs = it->second;
            else
                underway[key] = mine.get_future().share();
        }
        if (first) *first = !theirs.valid();
        if (theirs.valid()) return theirs.get();
        try {
            Value v = work();
            done(key);
            mine.set_value(v);
            return v;
        } catch (...) {
            done(key);
            mine.set_exception(std::current_exception());
            throw;
        }
    }

private:
    void done(const Key& key)
    {
        const std::lock_guard<std::mutex> hold(lock);
        underway.erase(key);
    }

    std::mutex lock;
    std::map<Key, std::shared_future<Value>> underway;
};

}  // namespace genv_playground

#endif
