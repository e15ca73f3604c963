#pragma once
// Notifications posted by name. Observers register for a name and, optionally,
// one sender. A post made on the main thread is delivered at once; a post made on
// any other thread is delivered on the main thread through the run loop.
#include <cstdint>
#include <functional>
#include <string>

namespace aurovel {

struct Notification {
    std::string name;
    const void* object = nullptr;   // the sender; compared by identity only
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Registers `handler` for `name`; `object` null means any sender. `observer`
    // identifies who registered, so that removeObserver(observer) can drop every
    // registration it made. Returns a token for removeObserverToken() (never 0;
    // 0 when `handler` is empty and nothing was registered).
    uint64_t addObserver(const void* observer, const std::string& name, const void* object, Handler handler);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name);
    void removeObserverToken(uint64_t token);

    // Thread-safe. Delivery order is registration order. A handler may add or
    // remove observers; one removed during a post is not called afterwards, and
    // one added during a post is first called for the next post. Handlers run
    // without the centre's lock held. Removal is only guaranteed to stop calls
    // when made on the main thread, where delivery happens.
    void post(const std::string& name, const void* object = nullptr);

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    void deliver(const Notification& n);
    struct Impl;
    Impl* mImpl;
};

} // namespace aurovel
