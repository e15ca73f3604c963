/*
 * Tests the run loop by building a HeadlessRunLoop on the test thread and driving it in turns with
 * processPending, runFor or runUntil, after posting tasks, adding timers or requesting a stop. The
 * checks are on what the tasks and timers recorded. The cases cover the order of tasks within and
 * across turns, posts from other threads, timer order, cancelling and repeating, stop requests,
 * timeouts, and which thread may run the loop. The last test checks that RunLoop::main stays bound
 * to the first thread that calls it. Data captured by reference is written only by tasks, which
 * run on the loop thread, unless it is atomic.
 */
#include "foundation/Log.h"
#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace aurovel {
namespace {

// Generous: these only bound a hang, they never measure speed.
constexpr double kTimeout = 30.0;

// A turn runs only the tasks queued when it starts. The inner post arrives during turn one, so
// turn one runs 2 tasks ("first", "second"), turn two runs 1 and turn three returns 0.
TEST(HeadlessRunLoopTest, TasksRunInPostingOrderAndLatePostsWaitForNextTurn)
{
    HeadlessRunLoop loop;
    std::vector<std::string> ran;
    loop.post([&] {
        ran.push_back("first");
        loop.post([&] { ran.push_back("posted while running"); });
    });
    loop.post([&] { ran.push_back("second"); });

    // processPending returns how many tasks this turn ran.
    EXPECT_EQ(loop.processPending(), 2);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(loop.processPending(), 1);
    EXPECT_EQ(ran.back(), "posted while running");
    EXPECT_EQ(loop.processPending(), 0);
}

// Four threads post 200 tasks each. All 800 must run on the loop thread, and each thread's indices
// must keep their posting order even where threads interleave.
TEST(HeadlessRunLoopTest, PostsFromOtherThreadsAllRunOnTheLoopThreadInPerThreadOrder)
{
    HeadlessRunLoop loop;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::vector<int>> seen(kThreads);
    // Atomic because it counts tasks that ran on a thread other than loop.thread(), and that count
    // is meant to stay 0.
    std::atomic<int> offThread{0};
    // total and seen stay plain because only tasks, on the loop thread, write them, and runUntil
    // reads total on that same thread.
    int total = 0;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                loop.post([&, t, i] {
                    if (std::this_thread::get_id() != loop.thread()) ++offThread;
                    seen[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    // The loop runs while the workers may still be posting. The threads are joined only after
    // total reaches 800 or the timeout passes.
    EXPECT_TRUE(loop.runUntil([&] { return total == kThreads * kPerThread; }, kTimeout));
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(offThread.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
        // Thread t's entries must read 0, 1, …, 199, which shows each thread's posts run in FIFO
        // order.
        for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

// The timers are added at 30, 10 and 20 ms but must fire sorted by due time.
TEST(HeadlessRunLoopTest, TimersFireInOrderOfDueTime)
{
    HeadlessRunLoop loop;
    std::vector<int> fired;
    loop.addTimer(0.03, false, [&] { fired.push_back(30); });
    loop.addTimer(0.01, false, [&] { fired.push_back(10); });
    loop.addTimer(0.02, false, [&] { fired.push_back(20); });
    EXPECT_TRUE(loop.runUntil([&] { return fired.size() == 3; }, kTimeout));
    EXPECT_EQ(fired, (std::vector<int>{10, 20, 30}));

    // 50 ms more of running must add nothing, because false makes each timer one-shot.
    loop.runFor(0.05);
    EXPECT_EQ(fired.size(), 3u) << "one-shot timers fire once";
}

// The one-hour delay cannot come due in one immediate turn or in 20 ms of running. The cancel
// removes the timer before the loop is destroyed.
TEST(HeadlessRunLoopTest, TimerDoesNotFireBeforeItIsDue)
{
    HeadlessRunLoop loop;
    bool fired = false;
    RunLoop::TimerId id = loop.addTimer(3600.0, false, [&] { fired = true; });
    EXPECT_EQ(loop.processPending(), 0);
    loop.runFor(0.02);
    EXPECT_FALSE(fired);
    loop.cancelTimer(id);
}

TEST(HeadlessRunLoopTest, CancelledTimersNeverFire)
{
    HeadlessRunLoop loop;
    std::vector<std::string> fired;

    RunLoop::TimerId early = loop.addTimer(0.0, false, [&] { fired.push_back("cancelled before the turn"); });
    loop.cancelTimer(early);

    // Both are due in the same turn; the first cancels the second.
    RunLoop::TimerId victim = 0;
    // This timer captures victim by reference, so when it fires it sees the id assigned below, not
    // the 0 it held when this timer was added.
    loop.addTimer(0.0, false, [&] {
        fired.push_back("canceller");
        loop.cancelTimer(victim);
    });
    victim = loop.addTimer(0.0, false, [&] { fired.push_back("cancelled in the same turn"); });
    // A posted task may cancel a due timer too.
    RunLoop::TimerId byTask = loop.addTimer(0.0, false, [&] { fired.push_back("cancelled by a task"); });
    // For the expectation to hold, this task must run before the already-due byTask timer fires in
    // the same run.
    loop.post([&] { loop.cancelTimer(byTask); });
    loop.cancelTimer(9999);   // unknown ids are ignored

    // Of the four timers, only the canceller may leave an entry.
    loop.runFor(0.05);
    EXPECT_EQ(fired, (std::vector<std::string>{"canceller"}));
}

// id is assigned from addTimer's return before any turn runs, so on the third firing the callback
// cancels its own timer. The extra 50 ms then proves count stays 3.
TEST(HeadlessRunLoopTest, RepeatingTimerFiresUntilItCancelsItself)
{
    HeadlessRunLoop loop;
    int count = 0;
    RunLoop::TimerId id = 0;
    id = loop.addTimer(0.001, true, [&] {
        if (++count == 3) loop.cancelTimer(id);
    });
    // The initial 0 must not be a real id, or the callback could cancel nothing.
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(loop.runUntil([&] { return count == 3; }, kTimeout));
    loop.runFor(0.05);
    EXPECT_EQ(count, 3);
}

// A zero-delay repeating timer is due again right after it fires, yet each processPending fires it
// once, so count equals the turn number: 1, 2, 3.
TEST(HeadlessRunLoopTest, RepeatingTimerFiresAtMostOncePerTurn)
{
    HeadlessRunLoop loop;
    int count = 0;
    loop.addTimer(0.0, true, [&] { ++count; });
    for (int turn = 1; turn <= 3; ++turn) {
        loop.processPending();
        EXPECT_EQ(count, turn);
    }
}

// The worker posts and then stops. runFor(600) must return early because of the stop.
TEST(HeadlessRunLoopTest, StopFromAnotherThreadEndsRunFor)
{
    HeadlessRunLoop loop;
    std::atomic<bool> ranTask{false};
    std::thread worker([&] {
        loop.post([&] { ranTask = true; });
        loop.stop();
    });
    loop.runFor(600.0);   // would hang the test, not fail it, if stop() were lost
    worker.join();
    // The stop may be seen in the turn that runs the task or just before it.
    loop.processPending();
    EXPECT_TRUE(ranTask.load());
}

// A stop requested before a run is remembered. runFor takes one turn, running the task (ran = 1),
// and then returns.
TEST(HeadlessRunLoopTest, StopBeforeRunEndsTheNextRun)
{
    HeadlessRunLoop loop;
    int ran = 0;
    loop.post([&] { ++ran; });
    loop.stop();
    loop.runFor(600.0);
    EXPECT_EQ(ran, 1) << "the run still takes one turn";
    // The request was used up: a later run waits for its own end.
    loop.addTimer(0.01, false, [&] { ++ran; });
    EXPECT_TRUE(loop.runUntil([&] { return ran == 2; }, kTimeout));
}

// A predicate that is never true makes runUntil return false after 0.02 s. The worker sets flag
// without posting anything, so runUntil must re-check its predicate even when no task wakes it.
TEST(HeadlessRunLoopTest, RunUntilReportsTimeoutAndSeesConditionsNobodyPostsAbout)
{
    HeadlessRunLoop loop;
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.02));

    std::atomic<bool> flag{false};
    std::thread worker([&] { flag = true; });
    EXPECT_TRUE(loop.runUntil([&] { return flag.load(); }, kTimeout));
    worker.join();
}

// processPending called from a thread that does not own the loop returns 0, runs nothing and logs
// a message naming processPending. The task stays queued, and the owning thread later runs it.
TEST(HeadlessRunLoopTest, RefusesToRunOnAnotherThread)
{
    LogCapture log;
    HeadlessRunLoop loop;
    bool ran = false;
    loop.post([&] { ran = true; });
    int count = -1;
    std::thread other([&] { count = loop.processPending(); });
    other.join();
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(log.contains("processPending"));
    EXPECT_EQ(loop.processPending(), 1);
}

TEST(RunLoopTest, MainLoopIsBoundToTheFirstThreadThatAsks)
{
    // The test program's main thread asks first.
    RunLoop& loop = RunLoop::main();
    // Every call returns the same object. It is bound to the calling thread, isMainThread is false
    // elsewhere, and in this program the loop is a HeadlessRunLoop.
    EXPECT_EQ(&loop, &RunLoop::main());
    EXPECT_EQ(loop.thread(), std::this_thread::get_id());
    EXPECT_TRUE(RunLoop::isMainThread());
    bool elsewhere = true;
    std::thread other([&] { elsewhere = RunLoop::isMainThread(); });
    other.join();
    EXPECT_FALSE(elsewhere);
    EXPECT_NE(dynamic_cast<HeadlessRunLoop*>(&loop), nullptr);
}

} // namespace
} // namespace aurovel
