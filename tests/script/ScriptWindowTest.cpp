// The window a script runs in: its selection moves as the script sets it, its
// scales are checked, and aurovel.selection is that window's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentBuilder.h"
#include "document/SoundDocument.h"
#include "script/ScriptEngine.h"
#include "script/ScriptWindow.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Stands in for a real window. Scale setters only store their value, and shown records each
// setSelection call, so a test can count how often a script pushed a selection.
struct FakeWindow : ScriptWindow {
    SoundSelection current{0.0, 0.0, 0, 2};
    // These starting values are what ScalesAreCheckedBeforeTheWindowSeesThem expects to find
    // untouched after a refused assignment.
    double zoom = 16.0, amplification = 1.0;
    std::vector<SoundSelection> shown;   // every selection pushed, in order

    SoundSelection selection() const override { return current; }
    void setSelection(const SoundSelection& s) override
    {
        current = s;
        shown.push_back(s);
    }
    double horizontalScale() const override { return zoom; }
    void setHorizontalScale(double z) override { zoom = z; }
    double verticalScale() const override { return amplification; }
    void setVerticalScale(double a) override { amplification = a; }
};

struct ScriptRun {
    bool ok;
    std::string error;
    std::vector<std::string> printed;
};

// Builds a fresh engine for each call, so no state carries from one script to the next. The output
// callback appends to result by reference, which is sound because the engine is destroyed before
// result is returned. setWindow comes before runString so that the script can reach window and
// document.
ScriptRun run(const std::shared_ptr<SoundDocument>& document, FakeWindow& window, const std::string& script)
{
    ScriptRun result;
    ScriptEngine engine;
    engine.setOutput([&](const std::string& line) { result.printed.push_back(line); });
    engine.setWindow(document, &window);
    result.ok = engine.runString(script, "w.lua", &result.error);
    return result;
}

} // namespace

// The script reads window.selection once as sel, then each assignment to one of its fields reaches
// the window as a separate setSelection call. Assigning a selection taken from the document pushes
// that selection as a whole, and later changes to that copy push nothing.
TEST(ScriptWindow, SettingTheWindowsSelectionMovesItAtEachStep)
{
    auto document = documentWithTracks({std::vector<float>(8000, 0.1f), std::vector<float>(8000, 0.2f)}, 8000.0,
                                       Caches::Off);
    FakeWindow window;
    // The starting times differ from FakeWindow's defaults, so the first print shows the window's
    // own selection.
    window.current = {0.25, 0.5, 0, 2};
    const ScriptRun r = run(document, window, R"(
        local sel = window.selection
        print(sel.startTime, sel.endTime, sel.window == nil)
        sel.startTime = 0.1
        sel.endTime = 0.9
        sel.numTracks = 1
        print(aurovel.selection.startTime, aurovel.selection.numTracks)
        print(window.document == document)
        local copy = document:selection{From = 0.2, To = 0.3}
        window.selection = copy
        copy.endTime = 0.4   -- a selection of the document, not the window's: not shown
    )");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.printed.size(), 3u);
    EXPECT_EQ(r.printed[0], "0.25\t0.5\tfalse");
    EXPECT_EQ(r.printed[1], "0.1\t1");
    EXPECT_EQ(r.printed[2], "true");
    // Four pushes in all: startTime, endTime and numTracks from the three field assignments, then
    // the whole copy. The later copy.endTime = 0.4 adds none.
    ASSERT_EQ(window.shown.size(), 4u);
    EXPECT_EQ(window.shown[0].startTime, 0.1);
    EXPECT_EQ(window.shown[1].endTime, 0.9);
    EXPECT_EQ(window.shown[2].numTracks, 1);
    EXPECT_EQ(window.shown[3].startTime, 0.2);
    // The value is 0.3 and not 0.4, so the change made to the copy after it was assigned never
    // reached the window.
    EXPECT_EQ(window.current.endTime, 0.3);
}

// Each case gets its own FakeWindow, so a refused case that leaves zoom at 16, amplification at 1
// and shown empty proves the value was checked before any setter ran. Accepted cases are checked
// only for success.
TEST(ScriptWindow, ScalesAreCheckedBeforeTheWindowSeesThem)
{
    auto document = documentWithTracks({std::vector<float>(8000, 0.1f)}, 8000.0, Caches::Off);
    const struct {
        const char* script;
        const char* error;   // empty: accepted
    } cases[] = {
        {"window.horizontalScale = 512", ""},
        {"window.horizontalScale = 0.5", "horizontalScale must lie between 1 and 2097152"},
        {"window.horizontalScale = 4194304", "horizontalScale must lie between 1 and 2097152"},
        {"window.horizontalScale = 0/0", "horizontalScale must be a finite number"},
        {"window.verticalScale = 4", ""},
        {"window.verticalScale = 0", "verticalScale must be above 0"},
        {"window.verticalScale = -2", "verticalScale must be above 0"},
        {"local s = document:selection{From = 0.2, To = 0.3}; s.startTime = 0.5; window.selection = s",
         "the start lies after the end"},
        {"window.colour = 3", "the window's colour cannot be set"},
    };
    for (const auto& c : cases) {
        FakeWindow window;
        const ScriptRun r = run(document, window, c.script);
        // An error text with no characters marks a case the script must pass.
        if (*c.error == '\0') {
            EXPECT_TRUE(r.ok) << c.script << ": " << r.error;
        } else {
            EXPECT_FALSE(r.ok) << c.script;
            // Only a substring match is required, so any text the engine puts around the message
            // does not matter.
            EXPECT_NE(r.error.find(c.error), std::string::npos) << c.script << ": " << r.error;
            EXPECT_EQ(window.zoom, 16.0);
            EXPECT_EQ(window.amplification, 1.0);
            EXPECT_TRUE(window.shown.empty());
        }
    }
}

// setWindow is never called here, so aurovel.selection has no window to read from.
TEST(ScriptWindow, WithoutAWindowAurovelSelectionIsAnError)
{
    ScriptEngine engine;
    std::string error;
    EXPECT_FALSE(engine.runString("local s = aurovel.selection", "n.lua", &error));
    EXPECT_NE(error.find("there is no document window"), std::string::npos) << error;
}
