/*
 * Records undo steps as lists of inverse closures on two stacks. Each closed step goes on the undo
 * stack, or on the redo stack while undoing. Grouping gathers registrations into mOpen until the
 * outermost endUndoGrouping(). replay() reuses that same grouping, so the inverses of an undone
 * step build the matching redo step. The saved point is an undo stack depth, kept only while that
 * depth can still be reached.
 */
#include "foundation/UndoManager.h"

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"

namespace aurovel {

UndoManager::UndoManager() = default;
UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(std::function<void()> inverse)
{
    if (!inverse || mDisabled > 0) return;
    // Only fresh actions clear the redo stack. While undoing, registrations are being filed onto
    // the redo stack itself, and while redoing, clearing it would drop the steps still to redo.
    // For example, with a saved depth of 3 after two undos (undo size 1), a new step drops the
    // saved point.
    if (!mUndoing && !mRedoing) {
        // A new step where the saved state lay on the redo stack: it cannot come back.
        if (mSavedDepth != kNoSavedPoint && mUndoStack.size() < mSavedDepth) mSavedDepth = kNoSavedPoint;
        mRedoStack.clear();
    }
    if (mGroupLevel > 0) {
        mOpen.inverses.push_back(std::move(inverse));
    } else {
        Step step;
        step.inverses.push_back(std::move(inverse));
        closeStep(std::move(step));
    }
}

void UndoManager::beginUndoGrouping()
{
    ++mGroupLevel;
}

void UndoManager::endUndoGrouping()
{
    if (mGroupLevel == 0) {
        Log::write("endUndoGrouping called with no open undo group");
        return;
    }
    if (--mGroupLevel == 0) {
        Step step = std::move(mOpen);
        // Resets mOpen after the move, so the next group starts with no name and no inverses
        // instead of a moved-from state.
        mOpen = Step();
        closeStep(std::move(step));
    }
}

int UndoManager::groupingLevel() const
{
    return mGroupLevel;
}

void UndoManager::setActionName(const std::string& name)
{
    // Inside a group the name goes on the step being built and posts nothing; the notification
    // comes when closeStep() files that step.
    if (mGroupLevel > 0) {
        mOpen.name = name;
    } else if (!mUndoStack.empty()) {
        mUndoStack.back().name = name;
        didChange();
    }
}

bool UndoManager::canUndo() const { return !mUndoStack.empty(); }
bool UndoManager::canRedo() const { return !mRedoStack.empty(); }

std::string UndoManager::undoActionName() const
{
    return mUndoStack.empty() ? std::string() : mUndoStack.back().name;
}

std::string UndoManager::redoActionName() const
{
    return mRedoStack.empty() ? std::string() : mRedoStack.back().name;
}

void UndoManager::undo() { replay(mUndoStack, true); }
void UndoManager::redo() { replay(mRedoStack, false); }

// Runs the top step of `from` inside a group of its own; closeStep() files what
// the inverses register on the opposite stack under the same name.
void UndoManager::replay(std::vector<Step>& from, bool undoing)
{
    if (from.empty()) return;
    if (mUndoing || mRedoing) {
        Log::write("Undo or redo requested while already undoing or redoing");
        return;
    }
    if (mGroupLevel > 0) {
        Log::write("Undo or redo requested while an undo group is open");
        return;
    }
    // The step leaves its stack before its inverses run, so closeStep() files what they register
    // on the other stack rather than beside the running step.
    Step step = std::move(from.back());
    from.pop_back();

    bool& flag = undoing ? mUndoing : mRedoing;
    flag = true;
    beginUndoGrouping();
    mOpen.name = step.name;
    // Inverses run newest first: for a step recorded as a then b, b is reversed before a.
    for (auto it = step.inverses.rbegin(); it != step.inverses.rend(); ++it) (*it)();
    // Restores the name in case an inverse called setActionName() on the open group.
    mOpen.name = step.name;
    endUndoGrouping();
    flag = false;
    didChange();
}

void UndoManager::closeStep(Step&& step)
{
    if (step.inverses.empty()) return;
    // Redoing falls to the else branch, so a redone step returns to the undo stack.
    if (mUndoing) {
        mRedoStack.push_back(std::move(step));
    } else {
        mUndoStack.push_back(std::move(step));
    }
    // During replay the notification is left to replay(), which posts once after its group closes.
    if (!mUndoing && !mRedoing) didChange();
}

void UndoManager::didChange()
{
    NotificationCenter::defaultCenter().post("undoManagerDidChange", this);
}

bool UndoManager::isUndoing() const { return mUndoing; }
bool UndoManager::isRedoing() const { return mRedoing; }

void UndoManager::removeAllActions()
{
    // Checked before mOpen is cleared, so pending inverses count as unsaved. When at the saved
    // point, depth 0 still matches the emptied stack.
    mSavedDepth = isAtSavedPoint() ? 0 : kNoSavedPoint;
    mUndoStack.clear();
    mRedoStack.clear();
    mOpen.inverses.clear();
    didChange();
}

void UndoManager::disableUndoRegistration()
{
    ++mDisabled;
}

void UndoManager::enableUndoRegistration()
{
    if (mDisabled == 0) {
        Log::write("enableUndoRegistration called while undo registration is enabled");
        return;
    }
    --mDisabled;
}

bool UndoManager::isUndoRegistrationEnabled() const
{
    return mDisabled == 0;
}

size_t UndoManager::undoCount() const { return mUndoStack.size(); }
size_t UndoManager::redoCount() const { return mRedoStack.size(); }

UndoManager::Group::Group(UndoManager& manager, const std::string& actionName) : mManager(manager)
{
    mManager.beginUndoGrouping();
    // Level 1 is the outermost group, so its name always applies; a nested group names the step
    // only when no enclosing group did.
    if (!actionName.empty() && (mManager.mGroupLevel == 1 || mManager.mOpen.name.empty())) {
        mManager.setActionName(actionName);
    }
}

UndoManager::Group::~Group()
{
    mManager.endUndoGrouping();
}

void UndoManager::markSaved()
{
    mSavedDepth = mUndoStack.size();
}

bool UndoManager::isAtSavedPoint() const
{
    // Inverses gathered in an open group are changes not yet made into a step, so the state
    // differs from the saved one.
    return mSavedDepth == mUndoStack.size() && mOpen.inverses.empty();
}

} // namespace aurovel
