#pragma once
// The main thread's run loop: work posted from any thread, and timers. The
// headless loop serves tests and the command-line tool; the editor installs one
// driven by its window toolkit.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace aurovel {

class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = uint64_t;

    virtual ~RunLoop() = default;

    // The installed main loop; a HeadlessRunLoop bound to the first thread that
    // asks is created when none was installed. A program should therefore touch
    // main() on its main thread before it starts any other thread.
    static RunLoop& main();
    // Installs `loop` (null: the next main() makes a headless one). Do it at start
    // up: references to the previous loop become dangling.
    static void setMain(std::unique_ptr<RunLoop> loop);
    static bool isMainThread();   // the calling thread is main().thread()

    // Thread-safe: runs `task` on the main thread, in posting order.
    virtual void post(Task task) = 0;
    // Main thread: fires after `seconds`, again every `seconds` when repeating.
    // Ids start at 1; 0 is never a timer.
    virtual TimerId addTimer(double seconds, bool repeats, Task task) = 0;
    // A cancelled timer never fires again, even when already due; unknown ids are ignored.
    virtual void cancelTimer(TimerId id) = 0;
    virtual std::thread::id thread() const = 0;
};

class HeadlessRunLoop : public RunLoop {
public:
    HeadlessRunLoop();   // bound to the calling thread
    ~HeadlessRunLoop() override;
    HeadlessRunLoop(const HeadlessRunLoop&) = delete;
    HeadlessRunLoop& operator=(const HeadlessRunLoop&) = delete;

    void post(Task task) override;
    TimerId addTimer(double seconds, bool repeats, Task task) override;
    void cancelTimer(TimerId id) override;
    std::thread::id thread() const override;

    // One turn: runs the tasks posted before the call (tasks they post wait for
    // the next turn), then each due timer once, earliest first; returns how many
    // ran. The loop's own thread only (elsewhere it logs and returns 0).
    int processPending();
    // Runs the loop for `seconds` (waiting for work), or until stop() is called.
    void runFor(double seconds);
    // Runs until `done` returns true or `timeoutSeconds` pass; returns done().
    // `done` is checked after every turn and at least every 10 ms.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    // Thread-safe. Ends the run in progress; made while none runs, it ends the
    // next one after its first turn.
    void stop();

private:
    struct Impl;
    Impl* mImpl;
};

} // namespace aurovel
