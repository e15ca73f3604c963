#pragma once
// Progress of one long operation on the main thread. Clients call, per block,
// setProgressValue() with the fraction done and then isCancelled(), and close()
// once at the end. Nothing is shown for the first quarter of a second; then the
// display is updated at most ten times a second, with an estimate of the time
// left once a second has passed. Displays (a terminal bar, the editor's sheet)
// implement the protected hooks; the timing rules live here.
#include <cstdint>
#include <functional>
#include <string>

namespace aurovel {

class ProgressSheet {
public:
    using ClockFunction = std::function<uint64_t()>;   // microseconds

    // `clock` defaults to Microseconds(); tests pass their own.
    explicit ProgressSheet(ClockFunction clock = {});
    virtual ~ProgressSheet();
    ProgressSheet(const ProgressSheet&) = delete;
    ProgressSheet& operator=(const ProgressSheet&) = delete;

    void setTitle(const std::string& title);
    const std::string& title() const { return mTitle; }
    void setProgressValue(double fraction);
    void setRemainingTimeInMicroseconds(double micros);
    bool isCancelled();
    void show();
    void close();
    void cancel();   // the Cancel button: sets the flag and closes

    bool isVisible() const { return mVisible; }
    double progressValue() const { return mShownValue; }           // last value shown
    const std::string& remainingTimeText() const { return mTimeText; }

    // "1 second", "12 seconds", "1 minute", "3 minutes" for a time left.
    static std::string remainingTimeText(double micros);

protected:
    // Display hooks; the base versions do nothing.
    virtual void displayShow() {}
    virtual void displayClose() {}
    virtual void displayTitle(const std::string&) {}
    virtual void displayProgress(double) {}
    virtual void displayRemainingTime(const std::string&) {}
    // Polls the display for a cancel request (button, Escape, Ctrl-C).
    virtual bool pollCancel() { return false; }

private:
    ClockFunction mClock;
    uint64_t mStartTime = 0;
    uint64_t mLastUpdateTime = 0;
    bool mVisible = false;
    bool mCancelled = false;
    double mShownValue = 0.0;
    std::string mTitle;
    std::string mTimeText;
};

// Draws a bar on standard error when it is a terminal and nothing otherwise.
// While one exists on a terminal, Ctrl-C cancels the running operation; a second
// Ctrl-C quits the program.
class TerminalProgressSheet : public ProgressSheet {
public:
    explicit TerminalProgressSheet(ClockFunction clock = {});
    ~TerminalProgressSheet() override;

    // Lets tests and callers force the terminal decision.
    void setInteractive(bool interactive) { mInteractive = interactive; }

protected:
    void displayShow() override;
    void displayClose() override;
    void displayProgress(double value) override;
    void displayRemainingTime(const std::string& text) override;
    bool pollCancel() override;

private:
    void draw();
    bool mInteractive;
    bool mHandlerInstalled = false;
    double mValue = 0.0;
    std::string mTime;
};

} // namespace aurovel
