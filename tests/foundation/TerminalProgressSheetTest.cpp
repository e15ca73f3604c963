/*
 * Tests the terminal progress sheet in two parts. First, the static formatLine renders a title, a
 * bar, a percentage and the time left for a given width. Second, a live sheet draws to a file
 * descriptor, reading time from a clock the test injects and steps by hand. An interactive sheet
 * draws, and takes SIGINT unless the program has registered its own interrupt flag. The first
 * Ctrl-C marks the sheet cancelled, and a second one exits the process. The handler is shared
 * while sheets nest, and the earlier handler returns when the last interactive sheet goes away.
 */
#include "foundation/ProgressSheet.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace aurovel {
namespace {

// Each row gives a title, a progress value, a time text and a width, plus the exact line expected.
TEST(TerminalProgressSheetTest, FormatLine)
{
    struct Case {
        const char* title;
        double value;
        const char* time;
        int columns;
        const char* expected;
    };
    // At 80 columns the bar has 30 cells: 0.5 fills 15 and 0.999 fills 29 and shows 99%, so both
    // the fill and the percentage round down. NaN and negative values draw as 0%, and an empty
    // title drops its trailing space. At 40 columns the bar shrinks to 20 cells (a 39-character
    // line). At 30 columns it shrinks to 10 cells, the title is cut to "A very long", and 0.25
    // fills 2 cells.
    const Case cases[] = {
        {"Saving file", 0.5, "12 seconds", 80,
         "Saving file [###############...............]  50%  12 seconds left"},
        {"Amplify", 1.0, "", 80, "Amplify [##############################] 100%"},
        {"Amplify", 0.999, "", 80, "Amplify [#############################.]  99%"},
        {"", 0.0, "", 80, "[..............................]   0%"},
        {"Reverse", std::nan(""), "", 80, "Reverse [..............................]   0%"},
        {"Reverse", -3.0, "", 80, "Reverse [..............................]   0%"},
        // Narrow terminals shorten the bar first, then the title.
        {"Saving file", 0.5, "", 40, "Saving file [##########..........]  50%"},
        {"A very long effect name here", 0.25, "", 30, "A very long [##........]  25%"},
        {"\xC3\x89\xC3\xA9\xC3\xA9\xC3\xA9", 0.0, "", 22, "\xC3\x89\xC3\xA9\xC3\xA9 [..........]   0%"},
    };
    // formatLine is static and needs no sheet, so every case is a pure input-to-string check.
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalProgressSheet::formatLine(c.title, c.value, c.time, c.columns), c.expected)
            << c.title << " at " << c.columns << " columns";
    }
}

// Where the sheet draws: a file read back by the test.
class DrawnOutput {
public:
    // Creates an empty file in a fresh temp directory and opens it write-only for the sheet.
    // text() reads back everything written so far.
    DrawnOutput() : mPath(mDir.file("terminal")) { mFd = ::open(mPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600); }
    ~DrawnOutput() { ::close(mFd); }
    int fd() const { return mFd; }
    std::string text() const
    {
        std::vector<uint8_t> bytes = test::readFileBytes(mPath);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    // Must stay declared before mPath, because members initialise in declaration order and mPath's
    // initialiser calls mDir.file.
    test::TempDir mDir;
    std::string mPath;
    int mFd = -1;
};

// A non-interactive sheet writes nothing. An interactive one draws its line, with 2 seconds left
// once progress goes from 0.25 at clock 300000 to 0.5 at 1200000. Its output ends with the
// clear-line sequence after close, and nothing more is written after close, even at destruction.
TEST(TerminalProgressSheetTest, DrawsOnlyWhenInteractiveAndClearsTheLineOnClose)
{
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive ? "interactive" : "not interactive");
        DrawnOutput out;
        uint64_t clock = 0;
        {
            TerminalProgressSheet sheet([&clock] { return clock; });
            sheet.setInteractive(interactive);
            sheet.setOutputDescriptor(out.fd());
            sheet.setTitle("Saving file");
            clock = 300000;
            sheet.setProgressValue(0.25);
            clock = 1200000;
            sheet.setProgressValue(0.5);
            sheet.close();
            const std::string drawn = out.text();
            if (!interactive) {
                EXPECT_EQ(drawn, "");
                continue;
            }
            EXPECT_NE(drawn.find("Saving file ["), std::string::npos);
            EXPECT_NE(drawn.find("50%  2 seconds left"), std::string::npos);
            // A carriage return followed by the ANSI erase-to-end-of-line escape.
            const std::string clear = "\r\x1b[K";
            ASSERT_GE(drawn.size(), clear.size());
            EXPECT_EQ(drawn.substr(drawn.size() - clear.size()), clear);

            // A client that keeps reporting after close draws nothing more.
            clock = 2000000;
            sheet.setProgressValue(0.75);
            EXPECT_EQ(out.text(), drawn);
        }
        // The sheet's destructor has run here, and the 0.75 report must still not appear.
        EXPECT_EQ(out.text().find("75%"), std::string::npos);
    }
}

// Without close, the destructor alone must leave the clear sequence as the last four bytes.
TEST(TerminalProgressSheetTest, DestroyingAnUnclosedSheetClearsItsLine)
{
    DrawnOutput out;
    uint64_t clock = 0;
    {
        TerminalProgressSheet sheet([&clock] { return clock; });
        sheet.setInteractive(true);
        sheet.setOutputDescriptor(out.fd());
        clock = 300000;
        sheet.setProgressValue(0.25);
    }
    const std::string drawn = out.text();
    EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\x1b[K");
}

// A signal handler may only touch a volatile sig_atomic_t. The count tells whether SIGINT reached
// this earlier handler or the sheet's own.
volatile sig_atomic_t gTestHandlerCalls = 0;
extern "C" void countingHandler(int) { gTestHandlerCalls = gTestHandlerCalls + 1; }

// Installs countingHandler for SIGINT and puts back the old handler afterwards.
class CountingSigint {
public:
    // Resets the count, installs countingHandler with an empty mask, and saves the replaced action
    // in mOld so the destructor can put it back.
    CountingSigint()
    {
        gTestHandlerCalls = 0;
        struct sigaction action = {};
        action.sa_handler = countingHandler;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &mOld);
    }
    ~CountingSigint() { ::sigaction(SIGINT, &mOld, nullptr); }

    // A sigaction call with a null new action only reads the current one.
    static bool installed()
    {
        struct sigaction current;
        ::sigaction(SIGINT, nullptr, &current);
        return current.sa_handler == countingHandler;
    }

private:
    struct sigaction mOld;
};

// raise on this thread runs the handler before returning. The first SIGINT marks the sheet
// cancelled without calling the earlier handler, and isCancelled keeps returning true on repeated
// calls. Once the sheet is gone, countingHandler is back and counts the next SIGINT. A new sheet
// then starts uncancelled.
TEST(TerminalProgressSheetTest, FirstCtrlCCancelsAndPreviousHandlerComesBack)
{
    CountingSigint previous;
    {
        TerminalProgressSheet sheet;
        sheet.setInteractive(true);
        EXPECT_FALSE(CountingSigint::installed());
        EXPECT_FALSE(sheet.isCancelled());
        ::raise(SIGINT);
        EXPECT_TRUE(sheet.isCancelled());
        EXPECT_TRUE(sheet.isCancelled());
        EXPECT_EQ(gTestHandlerCalls, 0);
    }
    EXPECT_TRUE(CountingSigint::installed());
    ::raise(SIGINT);
    EXPECT_EQ(gTestHandlerCalls, 1);

    // The next operation starts afresh.
    TerminalProgressSheet next;
    next.setInteractive(true);
    EXPECT_FALSE(next.isCancelled());
}

// Switching interactive off again gives the earlier handler back at once, so SIGINT is counted
// there and the sheet stays uncancelled.
TEST(TerminalProgressSheetTest, NonInteractiveSheetLeavesCtrlCAlone)
{
    CountingSigint previous;
    TerminalProgressSheet sheet;
    sheet.setInteractive(true);
    sheet.setInteractive(false);
    EXPECT_TRUE(CountingSigint::installed());
    ::raise(SIGINT);
    EXPECT_EQ(gTestHandlerCalls, 1);
    EXPECT_FALSE(sheet.isCancelled());
}

// When the program catches the signals itself, sheets leave Ctrl-C to it and
// see its flag, on a terminal or not.
TEST(TerminalProgressSheetTest, TheProgramsInterruptFlagCancelsEverySheet)
{
    // setInterruptFlag is static, so it affects every sheet. While it is set, an interactive sheet
    // leaves countingHandler installed, and isCancelled follows whether the flag is nonzero.
    // Clearing it with nullptr restores the default, so an interactive sheet takes SIGINT again.
    CountingSigint previous;
    volatile std::sig_atomic_t flag = 0;
    TerminalProgressSheet::setInterruptFlag(&flag);
    for (const bool interactive : {true, false}) {
        SCOPED_TRACE(interactive);
        flag = 0;
        TerminalProgressSheet sheet;
        sheet.setInteractive(interactive);
        EXPECT_TRUE(CountingSigint::installed());
        EXPECT_FALSE(sheet.isCancelled());
        flag = SIGTERM;
        EXPECT_TRUE(sheet.isCancelled());
    }
    TerminalProgressSheet::setInterruptFlag(nullptr);
    TerminalProgressSheet sheet;
    sheet.setInteractive(true);
    EXPECT_FALSE(CountingSigint::installed());
    EXPECT_FALSE(sheet.isCancelled());
}

// The inner sheet's destruction must not restore the earlier handler while the outer interactive
// sheet lives. Only resetting the outer sheet brings countingHandler back.
TEST(TerminalProgressSheetTest, NestedSheetsShareTheHandler)
{
    CountingSigint previous;
    auto outer = std::make_unique<TerminalProgressSheet>();
    outer->setInteractive(true);
    {
        TerminalProgressSheet inner;
        inner.setInteractive(true);
    }
    EXPECT_FALSE(CountingSigint::installed()) << "the outer sheet still needs Ctrl-C";
    ::raise(SIGINT);
    EXPECT_TRUE(outer->isCancelled());
    outer.reset();
    EXPECT_TRUE(CountingSigint::installed());
}

// The threadsafe death-test style re-runs the test binary for the child. The child must be
// cancelled by the first SIGINT (otherwise exit 1) and must be ended by the second with code 130,
// before it reaches _Exit(2).
TEST(TerminalProgressSheetDeathTest, SecondCtrlCQuits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TerminalProgressSheet sheet;
            sheet.setInteractive(true);
            ::raise(SIGINT);
            if (!sheet.isCancelled()) std::_Exit(1);
            ::raise(SIGINT);
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(130), "");
}

} // namespace
} // namespace aurovel
