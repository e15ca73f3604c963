#pragma once
// The progress display of a document window: a window-modal dialog on the
// window with the operation's title, a bar, the time left and Cancel. The
// operation runs on the GUI thread; each poll lets pending events through so
// the window repaints and Cancel and Escape respond, while every other input
// (clicks, keys, shortcuts, closing a window) anywhere else in the application
// is dropped until the display closes, so no second edit can start meanwhile.
#include <memory>

#include "foundation/ProgressSheet.h"

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace aurovel {

class WindowProgressSheet : public ProgressSheet {
public:
    // `window` may be null: the dialog then stands on its own, centred.
    explicit WindowProgressSheet(QWidget* window, ClockFunction clock = {});
    ~WindowProgressSheet() override;

    // The dialog while it is up (tests); null before it shows and after it closes.
    QDialog* dialog() const;

    // Sheets made from now on read this clock (tests pass a fake one); an empty
    // function puts back the system's.
    static void setDefaultClock(ClockFunction clock);
    static ClockFunction defaultClock();
    // How many sheets have been shown since the program started (tests).
    static int timesShown();

protected:
    void displayShow() override;
    void displayClose() override;
    void displayTitle(const std::string& title) override;
    void displayProgress(double value) override;
    void displayRemainingTime(const std::string& text) override;
    bool pollCancel() override;

private:
    class InputBlocker;
    void dismiss();

    QWidget* mWindow;
    QDialog* mDialog = nullptr;
    QLabel* mTitleLabel = nullptr;
    QLabel* mTimeLabel = nullptr;
    QProgressBar* mBar = nullptr;
    QPushButton* mCancelButton = nullptr;
    std::unique_ptr<InputBlocker> mBlocker;
    bool mCancelRequested = false;
};

} // namespace aurovel
