#pragma once
// A value that one thread replaces whole while others read it: readers take a
// shared_ptr to the current value and keep it as long as they like; a writer
// swaps in a new one. The lock is held only to copy the pointer, and an old
// value is released outside it.
//
// (std::atomic<std::shared_ptr> would do, but the libstdc++ of GCC 12 releases
// its internal lock after a load with relaxed ordering, which leaves the
// pointer's read and the next store unordered: a data race that
// ThreadSanitizer rightly reports.)
#include <memory>
#include <mutex>
#include <utility>

namespace aurovel {

template <class T>
class SharedSnapshot {
public:
    SharedSnapshot() = default;
    explicit SharedSnapshot(std::shared_ptr<T> value) : mValue(std::move(value)) {}
    SharedSnapshot(const SharedSnapshot&) = delete;
    SharedSnapshot& operator=(const SharedSnapshot&) = delete;

    std::shared_ptr<T> load() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mValue;
    }

    void store(std::shared_ptr<T> value)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mValue.swap(value);
        }
        // `value` now holds the old one, released here, outside the lock.
    }

private:
    mutable std::mutex mMutex;
    std::shared_ptr<T> mValue;
};

} // namespace aurovel
