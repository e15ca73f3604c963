#pragma once
// Progress of one long operation on the main thread. Clients call, per block,
// setProgressValue() with the fraction done and then isCancelled(), and close()
// once at the end. Nothing is shown for the first quarter of a second; then the
// display is updated at most ten times a second, with an estimate of the time
// left once a second has passed. Displays (a terminal bar, the editor's sheet)
// implement the protected hooks; the timing rules live here.
#include <csignal>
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
    // Shows the display once more than 250000 us have passed since creation; then,
    // when more than 100000 us have passed since the last visible update, shows
    // `fraction` (NaN taken as 0, clamped to 0..1) and, after the first second, the
    // time left as elapsed * (1 - v) / v (not while v is 0).
    void setProgressValue(double fraction);
    void setRemainingTimeInMicroseconds(double micros);
    // Polls the display once; true from the first cancel request on.
    bool isCancelled();
    void show();     // called by setProgressValue(), not by clients
    void close();    // hides the display if it was ever shown
    void cancel();   // the Cancel button: sets the flag and closes

    bool isVisible() const { return mVisible; }
    double progressValue() const { return mShownValue; }           // last value shown
    const std::string& remainingTimeText() const { return mTimeText; }

    // "1 second", "12 seconds", "1 minute", "3 minutes" for a time left: whole
    // seconds rounded up to 75 s, whole minutes rounded up beyond. Negative or NaN
    // reads as "0 seconds".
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
// Ctrl-C quits the program (exit status 130). The SIGINT handler in place before
// is put back when the last such sheet goes. Main thread only.
class TerminalProgressSheet : public ProgressSheet {
public:
    explicit TerminalProgressSheet(ClockFunction clock = {});
    ~TerminalProgressSheet() override;

    // Lets tests and callers force the terminal decision; taking and giving back
    // Ctrl-C follows it.
    void setInteractive(bool interactive);
    bool isInteractive() const { return mInteractive; }
    // Where the bar is drawn: standard error unless a caller (a test) says otherwise.
    void setOutputDescriptor(int fd) { mOutput = fd; }

    // While a flag is set, the program's own signal handler takes Ctrl-C (and
    // whatever else it catches): sheets made then leave SIGINT alone and count as
    // cancelled once *flag is non-zero, on a terminal or not. Null gives Ctrl-C
    // back to the sheets. Main thread only.
    static void setInterruptFlag(const volatile std::sig_atomic_t* flag);

    // The bar for a terminal `columns` wide: title, bar, whole percent done and,
    // when known, the time left. Plain text, shorter than `columns` where it fits.
    static std::string formatLine(const std::string& title, double value, const std::string& timeText,
                                  int columns);

protected:
    void displayShow() override;
    void displayClose() override;
    void displayTitle(const std::string& title) override;
    void displayProgress(double value) override;
    void displayRemainingTime(const std::string& text) override;
    bool pollCancel() override;

private:
    void draw();
    void clearLine();
    bool mInteractive;
    bool mHandlerInstalled = false;
    bool mShowing = false;     // between displayShow() and displayClose()
    bool mLineDrawn = false;
    int mOutput;
    double mValue = 0.0;
    std::string mTime;
};

} // namespace aurovel
