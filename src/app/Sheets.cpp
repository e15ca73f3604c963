/*
 * Sheet builds a form above an OK/Cancel box. The buttons, Return and Escape all go through
 * okSheet and cancelSheet to endSheetWithReturnCode, which hides the dialog, runs the stored
 * handler and schedules deletion. BasicSheet adds a time field set up from a WaveformView and
 * copies its value into time() when the sheet ends. DocumentSheet holds the document and an undo
 * name, and sends OK to completeAction.
 */
#include "app/Sheets.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/TimeField.h"
#include "app/WaveformView.h"
#include "commands/DocumentCommands.h"
#include "foundation/Log.h"

namespace aurovel {

Sheet::Sheet(const QString& title, QWidget* window) : QDialog(window)
{
    setWindowTitle(title);
    setAccessibleName(title);
    // Window-modal: only the parent window is blocked, not the whole application.
    setWindowModality(Qt::WindowModal);
    mForm = new QFormLayout;
    mButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    mButtons->button(QDialogButtonBox::Ok)->setAccessibleName(tr("OK"));
    mButtons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));
    // The buttons and the accept()/reject() overrides all meet in okSheet and cancelSheet, so
    // subclasses check input in one place.
    connect(mButtons, &QDialogButtonBox::accepted, this, [this] { okSheet(); });
    connect(mButtons, &QDialogButtonBox::rejected, this, [this] { cancelSheet(); });
    mBody = new QVBoxLayout(this);
    mBody->addLayout(mForm);
    mBody->addStretch(1);
    mBody->addWidget(mButtons);
}

void Sheet::showSheet(std::function<void(int)> ended)
{
    mEnded = std::move(ended);
    windowDidLoad();
    open();
}

void Sheet::endSheetWithReturnCode(int code)
{
    // The handler runs once, after the sheet is gone from the screen.
    auto ended = std::move(mEnded);
    // mEnded is emptied before done(), so a second ending during the handler finds nothing to run.
    mEnded = nullptr;
    done(code);
    if (ended) ended(code);
    // Deletion is deferred, so the handler and the caller's stack can still use this sheet.
    deleteLater();
}

BasicSheet::BasicSheet(const QString& title, const QString& timeLabel, WaveformView* view, QWidget* window)
    : Sheet(title, window), mView(view)
{
    QString name = timeLabel;
    // The field's name is the label without its colon and mnemonic: "&Start:" gives "Start".
    if (name.endsWith(':')) name.chop(1);
    mTimeField = new TimeField(name.remove('&'), this);
    form()->addRow(timeLabel, mTimeField);
}

void BasicSheet::setTime(double seconds)
{
    mTime = seconds;
    mTimeField->setTime(seconds);
}

void BasicSheet::windowDidLoad()
{
    if (mView) {
        mTimeField->setUnits(mView->rulerUnits());
        mTimeField->setSampleRate(mView->geometry().sampleRate());
    }
    mTimeField->setTime(mTime);
}

void BasicSheet::ask(std::function<void(BasicSheet&, int)> ended)
{
    showSheet([this, ended = std::move(ended)](int code) {
        if (ended) ended(*this, code);
    });
}

void BasicSheet::endSheetWithReturnCode(int code)
{
    // The field is read before the handler runs, so time() inside the handler holds what was
    // typed.
    mTime = mTimeField->time();
    Sheet::endSheetWithReturnCode(code);
}

DocumentSheet::DocumentSheet(const QString& title, std::shared_ptr<SoundDocument> document, QWidget* window)
    : Sheet(title, window), mDocument(std::move(document))
{
}

void DocumentSheet::setActionName(const std::string& name)
{
    mActionName = DocumentCommands::undoName(name);
}

void DocumentSheet::ask(std::function<void(DocumentSheet&, int)> ended)
{
    showSheet([this, ended = std::move(ended)](int code) {
        if (ended) ended(*this, code);
    });
}

void DocumentSheet::completeAction()
{
    // The base does no work; it logs and ends as if OK had succeeded.
    Log::write("DocumentSheet: subclasses must override completeAction");
    endSheetWithReturnCode(1);
}

} // namespace aurovel
