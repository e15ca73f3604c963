#include "foundation/RunLoop.h"

#include <mutex>

namespace aurovel {

namespace {
std::mutex& mainLoopMutex()
{
    static std::mutex m;
    return m;
}
// Never destroyed: tasks and timers may still refer to the loop while static
// objects are torn down at exit.
std::unique_ptr<RunLoop>& mainLoop()
{
    static auto* loop = new std::unique_ptr<RunLoop>();
    return *loop;
}
} // namespace

RunLoop& RunLoop::main()
{
    std::lock_guard<std::mutex> lock(mainLoopMutex());
    std::unique_ptr<RunLoop>& loop = mainLoop();
    if (!loop) loop = std::make_unique<HeadlessRunLoop>();
    return *loop;
}

void RunLoop::setMain(std::unique_ptr<RunLoop> loop)
{
    std::unique_ptr<RunLoop> previous;
    {
        std::lock_guard<std::mutex> lock(mainLoopMutex());
        previous = std::move(mainLoop());
        mainLoop() = std::move(loop);
    }
    // `previous` is destroyed here, outside the lock.
}

bool RunLoop::isMainThread()
{
    return std::this_thread::get_id() == main().thread();
}

} // namespace aurovel
