// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>
#include <vector>

namespace zarvo::bench {

// Items noted on one thread and read on another.
template <typename T>
class Noted {
public:
    void add(T item)
    {
        const std::lock_guard lock(mutex_);
        items_.push_back(item);
    }
    std::vector<T> all() const
    {
        const std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

} // namespace zarvo::bench
