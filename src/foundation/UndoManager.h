#pragma once
// Undo by inverse operations. Every registration made while a group is open joins
// that group; the outermost group, when closed, becomes one undo step. A
// registration made with no group open forms a step by itself. Undoing a step runs
// its inverses newest first inside a new group, whose registrations form the redo
// step (and the other way round for redo). Posts "undoManagerDidChange" (object:
// the manager) once a step is made, undone or redone, renamed after it was made,
// or when everything is removed, so menus can follow without being opened.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace aurovel {

class UndoManager {
public:
    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Registrations made while undoing join the redo step; made while redoing,
    // the next undo step; made otherwise, they clear the redo stack.
    void registerUndo(std::function<void()> inverse);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const;

    // Names the step being built (or, with no group open, the last step made).
    void setActionName(const std::string& name);

    bool canUndo() const;
    bool canRedo() const;
    std::string undoActionName() const;
    std::string redoActionName() const;
    // Do nothing when there is no step, while a group is open, or while already
    // undoing or redoing (logged).
    void undo();
    void redo();
    bool isUndoing() const;
    bool isRedoing() const;

    // Empties both stacks and drops what the open group (if any) has gathered.
    void removeAllActions();

    // While disabled (counted), registrations are dropped.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const;

    size_t undoCount() const;   // steps on the undo stack
    size_t redoCount() const;

    // The saved point: the state the document's file holds. markSaved() makes the
    // current state that point; undoing or redoing back to it reaches it again,
    // until a new step is made where the redo stack held it.
    void markSaved();
    bool isAtSavedPoint() const;

    // One user action: opens a group on construction and closes it on destruction.
    // A non-empty name names the step unless an enclosing group already did, so
    // the outermost action's name wins.
    class Group {
    public:
        explicit Group(UndoManager& manager, const std::string& actionName = {});
        ~Group();
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;
    private:
        UndoManager& mManager;
    };

private:
    struct Step {
        std::string name;
        std::vector<std::function<void()>> inverses;
    };
    void closeStep(Step&& step);
    void didChange();
    void replay(std::vector<Step>& from, bool undoing);

    std::vector<Step> mUndoStack;
    std::vector<Step> mRedoStack;
    Step mOpen;
    size_t mSavedDepth = 0;   // undo stack size at the saved point; kNoSavedPoint once unreachable
    static constexpr size_t kNoSavedPoint = static_cast<size_t>(-1);
    int mGroupLevel = 0;
    int mDisabled = 0;
    bool mUndoing = false;
    bool mRedoing = false;
};

} // namespace aurovel
