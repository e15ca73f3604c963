/*
 * Checks NotificationCenter against the headless main run loop. A post on the main thread reaches
 * matching observers before it returns, in registration order. An observer registered with a null
 * sender hears every sender of its name, and one registered with a sender hears only that sender.
 * Posts from other threads wait until the main loop turns. The fixture gives each test a fresh
 * center and a calls list that observe() fills with labels, so tests check delivery by comparing
 * that list.
 */
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace aurovel {
namespace {

constexpr double kTimeout = 30.0;

HeadlessRunLoop& mainLoop()
{
    auto* loop = dynamic_cast<HeadlessRunLoop*>(&RunLoop::main());
    EXPECT_NE(loop, nullptr) << "the test program runs the headless main loop";
    return *loop;
}

class NotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainLoop().processPending();   // binds the main loop to this thread, drains leftovers
    }

    // Registers an observer that records `label` in `calls`.
    uint64_t observe(const void* observer, const std::string& name, const void* object, const std::string& label)
    {
        // label is captured by value, so the string outlives the caller's argument.
        return center.addObserver(observer, name, object, [this, label](const Notification&) { calls.push_back(label); });
    }

    NotificationCenter center;
    std::vector<std::string> calls;
    // Only the addresses of these ints are used, as distinct observer and sender keys.
    int senderA = 0, senderB = 0, observer1 = 0, observer2 = 0;
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder)
{
    observe(&observer1, "selectionDidChange", nullptr, "any sender");
    observe(&observer1, "selectionDidChange", &senderA, "only A");
    observe(&observer2, "selectionDidChange", &senderB, "only B");
    observe(&observer2, "playbackDidStop", nullptr, "other name");

    struct Case {
        const char* name;
        const void* object;
        std::vector<std::string> expected;
    };
    // A post with a null sender reaches only observers registered with a null sender, and a name
    // nobody watches delivers nothing.
    const Case cases[] = {
        {"selectionDidChange", &senderA, {"any sender", "only A"}},
        {"selectionDidChange", &senderB, {"any sender", "only B"}},
        {"selectionDidChange", nullptr, {"any sender"}},
        {"playbackDidStop", &senderA, {"other name"}},
        {"nobodyListens", &senderA, {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        // Main-thread posts are delivered before post returns, so calls is complete right after
        // it.
        center.post(c.name, c.object);
        EXPECT_EQ(calls, c.expected) << c.name;
    }
}

TEST_F(NotificationCenterTest, HandlerReceivesNameAndSender)
{
    Notification received;
    center.addObserver(&observer1, "viewSettingsDidChange", nullptr, [&](const Notification& n) { received = n; });
    center.post("viewSettingsDidChange", &senderA);
    EXPECT_EQ(received.name, "viewSettingsDidChange");
    EXPECT_EQ(received.object, &senderA);
}

TEST_F(NotificationCenterTest, RemovalByObserverByNameAndByToken)
{
    uint64_t token = observe(&observer1, "a", nullptr, "1a");
    observe(&observer1, "b", nullptr, "1b");
    observe(&observer1, "c", nullptr, "1c");
    observe(&observer2, "a", nullptr, "2a");
    EXPECT_NE(token, 0u);

    // The token removes only 1a, and removing observer1 for name b leaves its registration for c.
    center.removeObserverToken(token);
    center.removeObserver(&observer1, "b");
    for (const char* name : {"a", "b", "c"}) center.post(name);
    // Of the posts a, b and c, a reaches only 2a, b reaches no one and c reaches 1c.
    EXPECT_EQ(calls, (std::vector<std::string>{"2a", "1c"}));

    calls.clear();
    // Without a name, removal drops every registration of observer1.
    center.removeObserver(&observer1);
    for (const char* name : {"a", "b", "c"}) center.post(name);
    EXPECT_EQ(calls, (std::vector<std::string>{"2a"}));
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringDeliveryIsNotCalled)
{
    center.addObserver(&observer1, "x", nullptr, [&](const Notification&) {
        calls.push_back("remover");
        // observer2 comes next for this same post, and removing it here must stop that delivery.
        center.removeObserver(&observer2);
    });
    observe(&observer2, "x", nullptr, "removed");
    center.post("x");
    EXPECT_EQ(calls, (std::vector<std::string>{"remover"}));
}

TEST_F(NotificationCenterTest, ObserverAddedDuringDeliveryWaitsForTheNextPost)
{
    bool added = false;
    center.addObserver(&observer1, "x", nullptr, [&](const Notification&) {
        calls.push_back("adder");
        if (!added) {
            added = true;
            // The flag keeps the handler from adding another observer on every call.
            observe(&observer2, "x", nullptr, "late");
        }
    });
    // The first post does not reach the observer added during it; the second reaches both, in
    // registration order.
    center.post("x");
    EXPECT_EQ(calls, (std::vector<std::string>{"adder"}));
    center.post("x");
    EXPECT_EQ(calls, (std::vector<std::string>{"adder", "adder", "late"}));
}

TEST_F(NotificationCenterTest, HandlerMayPostAndRemoveItself)
{
    uint64_t token = 0;
    // token is captured by reference so the handler sees the value assigned once addObserver
    // returns.
    token = center.addObserver(&observer1, "outer", nullptr, [&](const Notification&) {
        calls.push_back("outer");
        center.removeObserverToken(token);
        center.post("inner");   // delivered at once, the lock is not held
    });
    observe(&observer2, "inner", nullptr, "inner");
    // The nested post runs inside the outer handler, and the second outer post finds no observer
    // left, so the result is outer, then inner, once each.
    center.post("outer");
    center.post("outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(NotificationCenterTest, PostFromWorkerThreadIsDeliveredOnMainThread)
{
    std::vector<std::thread::id> threads;
    center.addObserver(&observer1, "recordingDidStop", &senderA,
                       [&](const Notification& n) { threads.push_back(std::this_thread::get_id()); });
    std::thread worker([&] { center.post("recordingDidStop", &senderA); });
    worker.join();
    EXPECT_TRUE(threads.empty()) << "nothing is delivered on the worker or before the loop turns";

    // runUntil turns the main loop until the predicate holds or kTimeout runs out.
    EXPECT_TRUE(mainLoop().runUntil([&] { return !threads.empty(); }, kTimeout));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
}

TEST_F(NotificationCenterTest, ManyWorkersPostingAreAllDelivered)
{
    constexpr int kThreads = 4;
    constexpr int kPosts = 100;
    int delivered = 0;
    center.addObserver(&observer1, "audioHardwareDidChange", nullptr, [&](const Notification&) { ++delivered; });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) center.post("audioHardwareDidChange");
        });
    }
    // Meanwhile the main thread changes the registrations.
    for (int i = 0; i < 50; ++i) {
        uint64_t token = observe(&observer2, "audioHardwareDidChange", nullptr, "transient");
        center.removeObserverToken(token);
        // Turning the loop here may deliver some queued posts while registrations are still
        // changing.
        mainLoop().processPending();
    }
    for (auto& worker : workers) worker.join();
    // All kThreads * kPosts = 400 posts must arrive, none lost while registrations changed.
    EXPECT_TRUE(mainLoop().runUntil([&] { return delivered == kThreads * kPosts; }, kTimeout));
    // The transient observer is removed before the loop turns again, and delivery happens only on
    // this thread, so it never hears a post.
    EXPECT_TRUE(calls.empty());
}

TEST(NotificationCenterLifetimeTest, PostQueuedForADestroyedCentreIsDropped)
{
    HeadlessRunLoop& loop = mainLoop();
    loop.processPending();
    bool called = false;
    {
        auto center = std::make_unique<NotificationCenter>();
        center->addObserver(nullptr, "x", nullptr, [&](const Notification&) { called = true; });
        std::thread worker([&] { center->post("x"); });
        // The worker's post is queued for the main loop, and the center is destroyed before the
        // loop runs it.
        worker.join();
    }
    // Running the queue now must drop that post instead of calling the destroyed center's
    // observer.
    loop.processPending();
    EXPECT_FALSE(called);
}

TEST(NotificationCenterLifetimeTest, DefaultCentreIsOneObject)
{
    // Two calls give the same address, so defaultCenter answers one shared object.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

} // namespace
} // namespace aurovel
