/*
 * Tests the undo manager mainly through Model, whose setter registers a closure that sets the old
 * value back. Undoing runs that closure, and the closure's own registration becomes the redo step,
 * so every edit goes back and forth through the same path. The cases cover single steps and named
 * groups with nesting, the order in which inverses run, clearing of the redo stack, counted
 * disabling, removing everything while a group is open, and the isUndoing and isRedoing flags.
 * They also cover refused misuse, the saved point, and notifications posted to
 * NotificationCenter's default centre.
 */
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace aurovel {
namespace {

// A value whose setter registers its own inverse, as document edits do.
struct Model {
    // A reference, so every registration lands in the manager under test.
    UndoManager& undo;
    int value = 0;

    // Captures the old value before assigning. When this runs as an inverse during undo or redo,
    // it registers the opposite step in turn.
    void set(int v)
    {
        int old = value;
        undo.registerUndo([this, old] { set(old); });
        value = v;
    }
};

// Without a group, each registerUndo files its own step, and setActionName names the newest one.
TEST(UndoManagerTest, RegistrationWithoutGroupIsOneStepAndRoundTrips)
{
    UndoManager undo;
    Model model{undo};
    model.set(1);
    undo.setActionName("First");
    model.set(2);
    undo.setActionName("Second");
    ASSERT_EQ(undo.undoCount(), 2u);
    EXPECT_EQ(undo.undoActionName(), "Second");

    undo.undo();
    EXPECT_EQ(model.value, 1);
    EXPECT_EQ(undo.redoActionName(), "Second");
    EXPECT_EQ(undo.undoActionName(), "First");
    undo.undo();
    EXPECT_EQ(model.value, 0);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.redoCount(), 2u);

    // Registrations made while redoing must not clear the rest of the redo stack.
    undo.redo();
    EXPECT_EQ(model.value, 1);
    EXPECT_EQ(undo.redoCount(), 1u);
    undo.redo();
    EXPECT_EQ(model.value, 2);
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoActionName(), "Second");

    undo.undo();
    undo.redo();
    EXPECT_EQ(model.value, 2);
}

// Registrations inside a group file nothing until the group closes, and its inverses run in
// reverse order: c, b, a.
TEST(UndoManagerTest, GroupIsOneStepWhoseInversesRunNewestFirst)
{
    UndoManager undo;
    std::vector<std::string> ran;
    {
        UndoManager::Group group(undo, "Amplify");
        undo.registerUndo([&] { ran.push_back("a"); });
        undo.registerUndo([&] { ran.push_back("b"); });
        undo.registerUndo([&] { ran.push_back("c"); });
        EXPECT_EQ(undo.undoCount(), 0u) << "a step is only filed when its group closes";
    }
    ASSERT_EQ(undo.undoCount(), 1u);
    EXPECT_EQ(undo.undoActionName(), "Amplify");
    undo.undo();
    EXPECT_EQ(ran, (std::vector<std::string>{"c", "b", "a"}));
}

// The inner group's registrations join the outer step, which keeps the outer name. Undo runs
// set(2), set(1), set(0), newest first, leaving 0, and redo replays back to 3.
TEST(UndoManagerTest, NestedGroupsMergeIntoOutermostAndKeepItsName)
{
    UndoManager undo;
    Model model{undo};
    {
        UndoManager::Group outer(undo, "Normalize");
        model.set(1);
        {
            UndoManager::Group inner(undo, "Replace Tracks");
            EXPECT_EQ(undo.groupingLevel(), 2);
            model.set(2);
        }
        EXPECT_EQ(undo.undoCount(), 0u);
        model.set(3);
    }
    EXPECT_EQ(undo.groupingLevel(), 0);
    ASSERT_EQ(undo.undoCount(), 1u);
    EXPECT_EQ(undo.undoActionName(), "Normalize");
    undo.undo();
    EXPECT_EQ(model.value, 0);
    EXPECT_EQ(undo.redoActionName(), "Normalize");
    undo.redo();
    EXPECT_EQ(model.value, 3);
    EXPECT_EQ(undo.undoCount(), 1u);
}

// inner is destroyed before outer, and the step takes "Cut" because outer has no name.
TEST(UndoManagerTest, UnnamedOuterGroupTakesInnerName)
{
    UndoManager undo;
    Model model{undo};
    {
        UndoManager::Group outer(undo);
        UndoManager::Group inner(undo, "Cut");
        model.set(1);
    }
    EXPECT_EQ(undo.undoActionName(), "Cut");
}

// The inverse opens its own named group and renames it, but the redo step keeps "Paste", the name
// of the step that was undone.
TEST(UndoManagerTest, RedoStepKeepsNameEvenWhenInverseRenames)
{
    UndoManager undo;
    int value = 0;
    std::function<void(int)> set = [&](int v) {
        int old = value;
        UndoManager::Group group(undo, "Set");
        undo.setActionName("Renamed by the inverse");
        undo.registerUndo([&, old] { set(old); });
        value = v;
    };
    set(1);
    undo.setActionName("Paste");
    undo.undo();
    EXPECT_EQ(undo.redoActionName(), "Paste");
}

// The new edit drops the redo step. undoCount is 2: set(1) and set(5).
TEST(UndoManagerTest, NewActionClearsRedoStack)
{
    UndoManager undo;
    Model model{undo};
    model.set(1);
    model.set(2);
    undo.undo();
    ASSERT_TRUE(undo.canRedo());
    model.set(5);
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoCount(), 2u);
}

// A group that registered nothing files no step and leaves redo available.
TEST(UndoManagerTest, EmptyGroupMakesNoStep)
{
    UndoManager undo;
    Model model{undo};
    model.set(1);
    undo.undo();
    { UndoManager::Group group(undo, "Nothing"); }
    EXPECT_EQ(undo.undoCount(), 0u);
    EXPECT_TRUE(undo.canRedo()) << "a group that registered nothing is not a new action";
}

// Disabling nests like a counter: two disables need two enables, and set(1) and set(2) are
// dropped. Only set(3) files a step.
TEST(UndoManagerTest, DisabledRegistrationIsDroppedAndCounted)
{
    UndoManager undo;
    Model model{undo};
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    model.set(1);
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    model.set(2);
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    EXPECT_EQ(undo.undoCount(), 0u);
    model.set(3);
    EXPECT_EQ(undo.undoCount(), 1u);
}

// removeAllActions inside an open group also discards what the group already held (set(3)'s
// inverse), so the closed group holds only set(4)'s inverse, which restores 3.
TEST(UndoManagerTest, RemoveAllActionsEmptiesBothStacksAndTheOpenGroup)
{
    UndoManager undo;
    Model model{undo};
    model.set(1);
    model.set(2);
    undo.undo();
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    {
        UndoManager::Group group(undo, "Record");
        model.set(3);
        undo.removeAllActions();
        model.set(4);
    }
    ASSERT_EQ(undo.undoCount(), 1u);
    undo.undo();
    EXPECT_EQ(model.value, 3) << "only what was registered after the removal remains";
}

// toggle registers itself each time it runs, so the undo's registration becomes the redo step. The
// flags are true only during the matching call.
TEST(UndoManagerTest, ReportsUndoingAndRedoingWhileReplaying)
{
    UndoManager undo;
    std::vector<std::string> seen;
    std::function<void()> toggle = [&] {
        seen.push_back(undo.isUndoing() ? "undoing" : undo.isRedoing() ? "redoing" : "neither");
        undo.registerUndo(toggle);
    };
    undo.registerUndo(toggle);
    undo.undo();
    undo.redo();
    EXPECT_EQ(seen, (std::vector<std::string>{"undoing", "redoing"}));
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_FALSE(undo.isRedoing());
}

// Each refused call is logged and leaves state alone. undo with a group open changes nothing, and
// the group that is then closed registered nothing, so the count stays 1. The inverse's nested
// undo is refused and registers nothing, so undoing it brings the count back to 1.
TEST(UndoManagerTest, MisuseIsLoggedAndChangesNothing)
{
    LogCapture log;
    UndoManager undo;
    Model model{undo};

    undo.undo();   // nothing to undo
    undo.redo();
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 0);
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());

    model.set(1);
    undo.beginUndoGrouping();
    undo.undo();   // refused while a user action is still open
    EXPECT_EQ(model.value, 1);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 1u);

    // An inverse that tries to undo again while undoing.
    undo.registerUndo([&] { undo.undo(); });
    undo.undo();
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_FALSE(log.text().empty());
}

// With no step to name, the name is ignored.
TEST(UndoManagerTest, SetActionNameWithoutAnyStepDoesNothing)
{
    UndoManager undo;
    undo.setActionName("Ghost");
    EXPECT_EQ(undo.undoActionName(), "");
    EXPECT_FALSE(undo.canUndo());
}

// Each row: steps to run ('e' edit, 'u' undo, 'r' redo, 's' mark saved, 'c' clear
// all), then whether the state is the saved one.
TEST(UndoManagerTest, SavedPointIsReachedAgainByUndoAndRedo)
{
    // A fresh manager is at the saved point ("" and "eu" are true). "esueu" is false because the
    // new edit dropped the redo step that led back to the saved state. "esc" stays saved and "ec"
    // stays unsaved across clearing. "eesuurr" returns exactly to the marked state.
    struct Case {
        const char* steps;
        bool saved;
    };
    const Case cases[] = {
        {"", true},       {"e", false},      {"es", true},      {"esu", false},    {"eseu", true},
        {"esur", true},   {"eu", true},      {"eueu", true},    {"esue", false},   {"esueu", false},
        {"esc", true},    {"ec", false},     {"eseuu", false},  {"esuer", false},  {"eesuur", false},
        {"eesuurr", true},
    };
    for (const Case& c : cases) {
        UndoManager undo;
        Model model{undo};
        int next = 1;
        for (const char* p = c.steps; *p; ++p) {
            switch (*p) {
            case 'e': model.set(next++); break;
            case 'u': undo.undo(); break;
            case 'r': undo.redo(); break;
            case 's': undo.markSaved(); break;
            case 'c': undo.removeAllActions(); break;
            }
        }
        EXPECT_EQ(undo.isAtSavedPoint(), c.saved) << c.steps;
    }
}

} // namespace
} // namespace aurovel

namespace aurovel {

// Each run resets posts. A group posts once, when it closes, and an empty group posts nothing. The
// observer is removed at the end because the default centre outlives this test and the lambda
// captures locals.
TEST(UndoManagerTest, TellsObserversWhenStepsOrTheirNamesChange)
{
    UndoManager undo;
    Model model{undo};
    int posts = 0;
    const uint64_t token = NotificationCenter::defaultCenter().addObserver(
        &posts, "undoManagerDidChange", &undo, [&](const Notification&) { ++posts; });
    const struct {
        const char* what;
        std::function<void()> run;
        int posts;
    } steps[] = {
        {"a step of its own", [&] { model.set(1); }, 1},
        {"renaming the last step", [&] { undo.setActionName("Set"); }, 1},
        {"a group, once when it closes", [&] {
             UndoManager::Group group(undo, "Twice");
             model.set(2);
             model.set(3);
         }, 1},
        {"an empty group", [&] { UndoManager::Group group(undo); }, 0},
        {"undo", [&] { undo.undo(); }, 1},
        {"redo", [&] { undo.redo(); }, 1},
        {"removing everything", [&] { undo.removeAllActions(); }, 1},
    };
    for (const auto& step : steps) {
        posts = 0;
        step.run();
        EXPECT_EQ(posts, step.posts) << step.what;
    }
    NotificationCenter::defaultCenter().removeObserverToken(token);
}

} // namespace aurovel
