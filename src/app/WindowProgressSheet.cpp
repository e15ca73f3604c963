/*
 * Shows a ProgressSheet as a Qt dialog over a window, and keeps the rest of the application from
 * taking input while the dialog is up. displayShow builds the dialog once and installs an
 * application-wide InputBlocker. pollCancel, called during the operation, runs the event loop only
 * while the dialog exists and reports whether Cancel, Escape or the close button was used. dismiss
 * is reached from displayClose and the destructor; it removes the blocker, cuts the dialog's
 * callbacks and schedules the dialog's deletion.
 */
#include "app/WindowProgressSheet.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>

namespace aurovel {

namespace {

ProgressSheet::ClockFunction& clockSetting()
{
    // A function-local static, built on first use and empty until setDefaultClock stores a
    // function; each constructor given no clock copies whatever it holds then.
    static ProgressSheet::ClockFunction clock;
    return clock;
}

// Counts dialogs built by displayShow across all sheets; nothing in this file resets it.
int gTimesShown = 0;

// Event types the blocker treats as user input; any type not listed, such as paints and timers,
// still reaches its target while the dialog is up.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

// Escape and the title bar's close button ask to cancel; the dialog stays up
// until the operation closes it.
class ProgressDialog : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> escaped;
    // Replaces QDialog's reject, which would hide the dialog, with a call to the handler; with no
    // handler set, Escape and the close button do nothing.
    void reject() override
    {
        if (escaped) escaped();
    }
};

} // namespace

// Drops user input for everything but the progress dialog while it is up.
class WindowProgressSheet::InputBlocker : public QObject {
public:
    explicit InputBlocker(QDialog* dialog) : mDialog(dialog) { qApp->installEventFilter(this); }
    ~InputBlocker() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // A spontaneous Close comes from the window system, such as a title-bar close on another
        // window; it is blocked like input, while Close events sent by the program pass.
        const bool closing = type == QEvent::Close && event->spontaneous();
        if (!closing && !isUserInput(type)) return false;
        if (mDialog && object->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(object);
            // Input aimed at the dialog or any widget inside it goes through, so Cancel and Escape
            // still work.
            if (widget == mDialog || mDialog->isAncestorOf(widget)) return false;
        }
        if (mDialog && object->isWindowType() && object == static_cast<QObject*>(mDialog->windowHandle())) return false;
        // Anything else is marked ignored and reported handled, so its target never sees it; once
        // the dialog is deleted the QPointer reads null and all user input is dropped until the
        // blocker goes.
        event->ignore();
        return true;
    }

private:
    QPointer<QDialog> mDialog;
};

WindowProgressSheet::WindowProgressSheet(QWidget* window, ClockFunction clock)
    : ProgressSheet(clock ? std::move(clock) : defaultClock()), mWindow(window)
{
}

WindowProgressSheet::~WindowProgressSheet()
{
    dismiss();
}

void WindowProgressSheet::setDefaultClock(ClockFunction clock)
{
    clockSetting() = std::move(clock);
}

ProgressSheet::ClockFunction WindowProgressSheet::defaultClock()
{
    return clockSetting();
}

int WindowProgressSheet::timesShown()
{
    return gTimesShown;
}

QDialog* WindowProgressSheet::dialog() const
{
    return mDialog;
}

void WindowProgressSheet::displayShow()
{
    // Returns early when the dialog is already up, so the count and the blocker are set once per
    // showing.
    if (mDialog) return;
    ++gTimesShown;
    auto* dialog = new ProgressDialog(mWindow);
    // Escape only records the request, which the operation reads through pollCancel; unlike
    // Cancel, it does not call cancel().
    dialog->escaped = [this] { mCancelRequested = true; };
    mDialog = dialog;
    mDialog->setWindowTitle(QObject::tr("Progress"));
    mDialog->setAccessibleName(QObject::tr("Progress"));
    mDialog->setWindowModality(mWindow ? Qt::WindowModal : Qt::ApplicationModal);
    mTitleLabel = new QLabel(QString::fromStdString(title()), mDialog);
    mTitleLabel->setAccessibleName(QObject::tr("Operation"));
    mBar = new QProgressBar(mDialog);
    mBar->setRange(0, 1000);
    mBar->setValue(0);
    mBar->setTextVisible(false);
    mBar->setAccessibleName(QObject::tr("Progress"));
    mBar->setMinimumWidth(mDialog->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
    mTimeLabel = new QLabel(QString::fromStdString(remainingTimeText()), mDialog);
    mTimeLabel->setAccessibleName(QObject::tr("Time left"));
    mCancelButton = new QPushButton(QObject::tr("Cancel"), mDialog);
    mCancelButton->setAccessibleName(QObject::tr("Cancel"));
    // Neither default nor auto-default, so Return in the dialog does not press Cancel.
    mCancelButton->setDefault(false);
    mCancelButton->setAutoDefault(false);

    auto* layout = new QVBoxLayout(mDialog);
    layout->addWidget(mTitleLabel);
    layout->addWidget(mBar);
    auto* row = new QHBoxLayout;
    row->addWidget(mTimeLabel, 1);
    row->addWidget(mCancelButton);
    layout->addLayout(row);

    // Cancel ends the display at once.
    QObject::connect(mCancelButton, &QPushButton::clicked, mDialog, [this] {
        mCancelRequested = true;
        cancel();
    });
    // Installed last, once the dialog exists, so the filter can tell the dialog's widgets from the
    // rest.
    mBlocker = std::make_unique<InputBlocker>(mDialog);
    mDialog->show();
    mCancelButton->setFocus();
}

void WindowProgressSheet::dismiss()
{
    // The blocker goes first, even with no dialog, so the application takes input again.
    mBlocker.reset();
    if (!mDialog) return;
    QDialog* dialog = mDialog;
    mDialog = nullptr;
    // The dialog outlives this object until its deletion runs: it must not call back.
    static_cast<ProgressDialog*>(dialog)->escaped = nullptr;
    // The Cancel lambda captures this; cutting the connection keeps a click that arrives before
    // the deletion from reaching a destroyed sheet.
    if (mCancelButton) QObject::disconnect(mCancelButton, nullptr, nullptr, nullptr);
    mTitleLabel = mTimeLabel = nullptr;
    mBar = nullptr;
    mCancelButton = nullptr;
    dialog->hide();
    dialog->deleteLater();
}

void WindowProgressSheet::displayClose()
{
    dismiss();
}

void WindowProgressSheet::displayTitle(const std::string& text)
{
    if (mTitleLabel) mTitleLabel->setText(QString::fromStdString(text));
}

void WindowProgressSheet::displayProgress(double value)
{
    // Rounds to the nearest of the 1000 steps for non-negative values: 0.4567 gives 456.7 + 0.5 =
    // 457.2, shown as 457.
    if (mBar) mBar->setValue(static_cast<int>(value * 1000.0 + 0.5));
}

void WindowProgressSheet::displayRemainingTime(const std::string& text)
{
    if (mTimeLabel) mTimeLabel->setText(QString::fromStdString(text));
}

bool WindowProgressSheet::pollCancel()
{
    // Nothing is processed before the display is up: a short operation runs
    // through without letting any event in.
    if (mDialog) QApplication::processEvents(QEventLoop::AllEvents);
    return mCancelRequested;
}

} // namespace aurovel
