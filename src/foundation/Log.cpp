/*
 * Sends log lines through one process-wide sink under a mutex, or to stderr when no sink is set.
 * format() renders printf arguments into a string and then calls write(). LogCapture swaps in a
 * sink that appends to its own buffer and restores the previous sink when destroyed.
 */
#include "foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace aurovel {

namespace {
std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}
Log::Sink& currentSink()
{
    static Log::Sink sink;
    return sink;
}
} // namespace

void Log::write(const std::string& text)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    // The sink runs with the mutex held, so setSink() cannot replace it mid-call.
    if (currentSink()) {
        currentSink()(text);
    } else {
        std::fprintf(stderr, "aurovel: %s\n", text.c_str());
    }
}

void Log::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // This sizing pass runs on a copy because vsnprintf consumes its va_list; "%d" with 42 gives
    // 2, so the buffer gets 3 bytes counting the terminator.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    write(text);
}

Log::Sink Log::setSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::string text;
};

LogCapture::LogCapture() : mState(new State)
{
    State* state = mState;
    mPrevious = Log::setSink([state](const std::string& line) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->text += line;
        state->text += '\n';
    });
}

LogCapture::~LogCapture()
{
    // Restoring first, under the sink mutex, lets any write into the state finish before the state
    // is deleted.
    Log::setSink(std::move(mPrevious));
    delete mState;
}

std::string LogCapture::text() const
{
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->text;
}

bool LogCapture::contains(const std::string& s) const
{
    return text().find(s) != std::string::npos;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(mState->mutex);
    mState->text.clear();
}

} // namespace aurovel
