#pragma once
// The two bases of the document window's small dialogs. Each is a window-modal
// dialog on the document window that deletes itself when it ends; the caller
// creates one, gives it what it needs, calls ask() and forgets it.
//
// BasicSheet asks for a time against the main view (go to, set selection,
// insert silence, insert noise): its time field takes the view's ruler units
// and sample rate. When it ends, time() holds what the field read (-1 for text
// that is not a time) and the end handler runs with the return code (1 OK,
// 0 Cancel).
//
// DocumentSheet acts on a whole document (sample rate, pitch): OK calls
// completeAction(), which does the work and ends the sheet.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QDialogButtonBox;
class QFormLayout;
class QVBoxLayout;

namespace aurovel {

class SoundDocument;
class TimeField;
class WaveformView;

// What the sheets share: the form, the OK and Cancel buttons, ending and
// deleting itself. Return presses OK, Escape presses Cancel.
class Sheet : public QDialog {
public:
    Sheet(const QString& title, QWidget* window);

    QFormLayout* form() const { return mForm; }
    QVBoxLayout* body() const { return mBody; }
    QDialogButtonBox* buttons() const { return mButtons; }

    // OK and Cancel; subclasses override okSheet() to check and act first.
    virtual void okSheet() { endSheetWithReturnCode(1); }
    virtual void cancelSheet() { endSheetWithReturnCode(0); }
    virtual void endSheetWithReturnCode(int code);

    void accept() override { okSheet(); }
    void reject() override { cancelSheet(); }

protected:
    // Fills the controls before the sheet is shown.
    virtual void windowDidLoad() {}
    // Shows the sheet on its window; `ended` runs once with the return code.
    void showSheet(std::function<void(int)> ended);

private:
    QFormLayout* mForm;
    QVBoxLayout* mBody;
    QDialogButtonBox* mButtons;
    std::function<void(int)> mEnded;
};

class BasicSheet : public Sheet {
public:
    // `timeLabel` names the time field ("Duration:", "Time:", ...).
    BasicSheet(const QString& title, const QString& timeLabel, WaveformView* view, QWidget* window);

    WaveformView* view() const { return mView; }
    TimeField* timeField() const { return mTimeField; }
    void setName(const std::string& name) { mName = name; }
    const std::string& name() const { return mName; }
    double time() const { return mTime; }
    void setTime(double seconds);

    // Shows the sheet; `ended` runs with the sheet and the return code.
    void ask(std::function<void(BasicSheet&, int)> ended = {});

    void endSheetWithReturnCode(int code) override;

protected:
    // The time field takes the view's units and rate and shows time().
    void windowDidLoad() override;

private:
    WaveformView* mView;
    TimeField* mTimeField;
    double mTime = 0.0;
    std::string mName;
};

class DocumentSheet : public Sheet {
public:
    DocumentSheet(const QString& title, std::shared_ptr<SoundDocument> document, QWidget* window);

    SoundDocument& document() const { return *mDocument; }
    // A trailing "..." is dropped, as for the menu's undo names.
    void setActionName(const std::string& name);
    const std::string& actionName() const { return mActionName; }

    void ask(std::function<void(DocumentSheet&, int)> ended = {});

    // OK: the work; the base only ends the sheet with 1.
    void okSheet() override { completeAction(); }
    virtual void completeAction();

private:
    std::shared_ptr<SoundDocument> mDocument;
    std::string mActionName;
};

} // namespace aurovel
