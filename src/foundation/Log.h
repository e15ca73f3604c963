#pragma once
// The system log. Failures are reported with fixed texts through here; tests
// replace the sink to capture what was logged.
#include <functional>
#include <string>

namespace aurovel {

class Log {
public:
    using Sink = std::function<void(const std::string&)>;

    // Writes one line. Thread-safe.
    static void write(const std::string& text);
    // printf-style formatting, then write().
    static void format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    // Installs a sink and returns the previous one; an empty sink restores stderr.
    static Sink setSink(Sink sink);
};

// Captures log lines for the lifetime of the object (tests).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;                  // every line, each ending in '\n'
    bool contains(const std::string& s) const;
    void clear();

private:
    struct State;
    State* mState;
    Log::Sink mPrevious;
};

} // namespace aurovel
