#include "foundation/ProgressSheet.h"

#include "foundation/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace aurovel {

namespace {

// Ctrl-C requests seen since the handler was installed. Written only by the
// signal handler (and reset when installing), read by pollCancel().
volatile sig_atomic_t gInterrupts = 0;
// Sheets that hold the handler, and the handler they displaced. Main thread only.
int gHandlerUsers = 0;
struct sigaction gPreviousAction;
// Set while the program catches the signals itself (see setInterruptFlag()).
const volatile sig_atomic_t* gInterruptFlag = nullptr;

extern "C" void handleInterrupt(int)
{
    if (gInterrupts != 0) {
        // The second Ctrl-C: the operation did not stop soon enough, so quit.
        const char newline = '\n';
        ssize_t ignored = ::write(STDERR_FILENO, &newline, 1);
        (void)ignored;
        ::_exit(130);
    }
    gInterrupts = 1;
}

void takeInterrupts()
{
    if (gHandlerUsers++ > 0) return;
    gInterrupts = 0;
    struct sigaction action = {};
    action.sa_handler = handleInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &gPreviousAction);
}

void giveBackInterrupts()
{
    if (gHandlerUsers <= 0 || --gHandlerUsers > 0) return;
    ::sigaction(SIGINT, &gPreviousAction, nullptr);
    gInterrupts = 0;
}

// A terminal that went away is not worth a report.
void writeAll(int fd, const std::string& text)
{
    writeFully(fd, text.data(), text.size());
}

// Counts UTF-8 characters (not bytes) as terminal cells; near enough for titles.
size_t cellCount(const std::string& s)
{
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first `cells` characters of `s`, never splitting a UTF-8 sequence.
std::string leadingCells(const std::string& s, size_t cells)
{
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            if (seen == cells) return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

constexpr size_t kMinimumBarCells = 10;
constexpr size_t kMaximumBarCells = 30;
constexpr int kDefaultColumns = 80;

} // namespace

TerminalProgressSheet::TerminalProgressSheet(ClockFunction clock)
    : ProgressSheet(std::move(clock)), mInteractive(false), mOutput(STDERR_FILENO)
{
    setInteractive(::isatty(STDERR_FILENO) != 0);
}

TerminalProgressSheet::~TerminalProgressSheet()
{
    clearLine();
    if (mHandlerInstalled) giveBackInterrupts();
}

void TerminalProgressSheet::setInteractive(bool interactive)
{
    if (!interactive) clearLine();
    mInteractive = interactive;
    if (interactive && !mHandlerInstalled && !gInterruptFlag) {
        takeInterrupts();
        mHandlerInstalled = true;
    } else if (!interactive && mHandlerInstalled) {
        giveBackInterrupts();
        mHandlerInstalled = false;
    }
}

std::string TerminalProgressSheet::formatLine(const std::string& title, double value, const std::string& timeText,
                                              int columns)
{
    if (std::isnan(value)) value = 0.0;
    value = std::clamp(value, 0.0, 1.0);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(std::floor(value * 100.0)));
    std::string tail = std::string(" ") + percent;
    if (!timeText.empty()) tail += "  " + timeText + " left";

    // Stay off the last column, where the cursor would wrap to a new line.
    const size_t width = static_cast<size_t>(std::max(columns, 1) - 1);
    const size_t fixed = cellCount(tail) + 2;   // the brackets round the bar
    std::string shownTitle = title;
    size_t titleCells = cellCount(shownTitle);
    size_t separator = titleCells > 0 ? 1 : 0;
    size_t room = width > fixed + titleCells + separator ? width - fixed - titleCells - separator : 0;
    if (room < kMinimumBarCells && titleCells > 0) {
        // Shorten the title to leave the bar its minimum width.
        size_t spare = width > fixed + kMinimumBarCells + 1 ? width - fixed - kMinimumBarCells - 1 : 0;
        shownTitle = leadingCells(title, spare);
        titleCells = cellCount(shownTitle);
        separator = titleCells > 0 ? 1 : 0;
        room = kMinimumBarCells;
    }
    const size_t cells = std::clamp(room, kMinimumBarCells, kMaximumBarCells);
    const size_t filled = static_cast<size_t>(std::floor(value * static_cast<double>(cells)));

    std::string line = shownTitle;
    if (separator) line += ' ';
    line += '[';
    line.append(filled, '#');
    line.append(cells - filled, '.');
    line += ']';
    line += tail;
    return line;
}

void TerminalProgressSheet::draw()
{
    if (!mInteractive || !mShowing) return;
    int columns = kDefaultColumns;
    struct winsize size = {};
    if (::ioctl(mOutput, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
    // Return to the start of the line, draw, and erase what an older, longer line left.
    writeAll(mOutput, "\r" + formatLine(title(), mValue, mTime, columns) + "\x1b[K");
    mLineDrawn = true;
}

void TerminalProgressSheet::clearLine()
{
    if (!mLineDrawn) return;
    writeAll(mOutput, "\r\x1b[K");
    mLineDrawn = false;
}

void TerminalProgressSheet::displayShow()
{
    mShowing = true;
    draw();
}

void TerminalProgressSheet::displayClose()
{
    mShowing = false;
    clearLine();
}

void TerminalProgressSheet::displayTitle(const std::string&)
{
    draw();
}

void TerminalProgressSheet::displayProgress(double value)
{
    mValue = value;
    draw();
}

void TerminalProgressSheet::displayRemainingTime(const std::string& text)
{
    mTime = text;
    draw();
}

bool TerminalProgressSheet::pollCancel()
{
    return (mHandlerInstalled && gInterrupts != 0) || (gInterruptFlag && *gInterruptFlag != 0);
}

void TerminalProgressSheet::setInterruptFlag(const volatile std::sig_atomic_t* flag)
{
    gInterruptFlag = flag;
}

} // namespace aurovel
