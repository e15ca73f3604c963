/*
 * Keeps registrations (observer, name, optional sender, handler) in a mutex-guarded state held by
 * shared_ptr, and delivers notifications by matching name and sender. Delivery copies the matching
 * handlers out under the lock and calls them after releasing it. It checks each one's alive flag,
 * so a registration removed in the meantime is skipped. Posts from other threads are queued to the
 * main run loop with a weak pointer to the state, so they do nothing if the centre is destroyed
 * first.
 */
#include "foundation/NotificationCenter.h"

#include "foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace aurovel {

namespace {
struct Registration {
    uint64_t token;
    const void* observer;
    std::string name;
    const void* object;
    // Shared so that a delivery's copy keeps the handler alive after the registration is erased.
    std::shared_ptr<const NotificationCenter::Handler> handler;
    // Cleared on removal, so a delivery already under way skips the handler.
    std::shared_ptr<std::atomic<bool>> alive;
};
} // namespace

// The registrations live in a shared state so that a post queued for the main
// thread can find out that its centre has gone in the meantime.
struct NotificationCenter::Impl {
    struct State {
        std::mutex mutex;
        std::vector<Registration> registrations;
        uint64_t nextToken = 1;

        template <typename Predicate>
        void removeIf(Predicate predicate)
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto end = std::remove_if(registrations.begin(), registrations.end(), [&](const Registration& r) {
                if (!predicate(r)) return false;
                // Flagged before erasure so that a delivery holding this registration's target
                // will skip it.
                r.alive->store(false);
                return true;
            });
            registrations.erase(end, registrations.end());
        }

        void deliver(const Notification& n)
        {
            struct Target {
                std::shared_ptr<const Handler> handler;
                std::shared_ptr<std::atomic<bool>> alive;
            };
            std::vector<Target> targets;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Snapshotting under the lock lets handlers add or remove observers without
                // deadlock or invalidating this loop; registrations added now wait for the next
                // post.
                for (const Registration& r : registrations) {
                    // A registration with a null object matches every sender; otherwise the sender
                    // pointer must be identical.
                    if (r.name == n.name && (r.object == nullptr || r.object == n.object)) {
                        targets.push_back({r.handler, r.alive});
                    }
                }
            }
            for (const Target& target : targets) {
                if (target.alive->load()) (*target.handler)(n);
            }
        }
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed, so observers and late posts at exit find it alive.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() : mImpl(new Impl) {}

NotificationCenter::~NotificationCenter()
{
    delete mImpl;
}

uint64_t NotificationCenter::addObserver(const void* observer, const std::string& name, const void* object,
                                         Handler handler)
{
    if (!handler) return 0;
    Impl::State& state = *mImpl->state;
    std::lock_guard<std::mutex> lock(state.mutex);
    // Tokens start at 1 and only increase, so 0 can mean that nothing was registered.
    uint64_t token = state.nextToken++;
    state.registrations.push_back({token, observer, name, object,
                                   std::make_shared<const Handler>(std::move(handler)),
                                   std::make_shared<std::atomic<bool>>(true)});
    return token;
}

void NotificationCenter::removeObserver(const void* observer)
{
    // Removes every registration of this observer, across all names and senders.
    mImpl->state->removeIf([&](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name)
{
    mImpl->state->removeIf([&](const Registration& r) { return r.observer == observer && r.name == name; });
}

void NotificationCenter::removeObserverToken(uint64_t token)
{
    mImpl->state->removeIf([&](const Registration& r) { return r.token == token; });
}

void NotificationCenter::post(const std::string& name, const void* object)
{
    Notification n{name, object};
    if (RunLoop::isMainThread()) {
        deliver(n);
        return;
    }
    std::weak_ptr<Impl::State> weak = mImpl->state;
    // Captured by value, because n is a local that ends when post() returns.
    RunLoop::main().post([weak, n]() {
        if (std::shared_ptr<Impl::State> state = weak.lock()) state->deliver(n);
    });
}

void NotificationCenter::deliver(const Notification& n)
{
    // Keeps the state alive even if a handler destroys this centre.
    std::shared_ptr<Impl::State> state = mImpl->state;
    state->deliver(n);
}

} // namespace aurovel
