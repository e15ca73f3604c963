/*
 * Builds the Sample Rate and Adjust Pitch sheets: forms of fields backed by a model that each
 * sheet builds from the document. Every edit of a field, of the units pop-up or of the resample
 * box goes to the model first; refresh then rewrites the readouts and the other field from the
 * model's texts. OK goes ahead only when the model reports no refusal; otherwise the refusal line
 * is shown and the application beeps. On success the sheet copies its model, work callbacks, title
 * and document, ends itself, and runWork runs the model's complete under a progress sheet from the
 * work's factory. Both OK and Cancel end by calling the work's finished callback, if one is set,
 * and Cancel always passes false.
 */
#include "app/SoundFormatSheets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/TimeFieldModel.h"
#include "document/SoundDocument.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

namespace {

QComboBox* unitsPopUp(const QString& name, QWidget* parent)
{
    auto* popup = new QComboBox(parent);
    popup->setAccessibleName(name);
    // One item per unit index from 0 to kUnitItems minus one, so pop-up item i is the index that
    // the model's setUnitsItem and unitsItem use.
    for (int item = 0; item < TimeFieldModel::kUnitItems; ++item)
        popup->addItem(QObject::tr(TimeFieldModel::itemTitle(item)));
    return popup;
}

QLineEdit* numberField(const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(name);
    // Wide enough for a time like "0:00:00.000" plus a space, measured in the field's own font,
    // with 8 pixels to spare.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0:00:00.000 ")) + 8);
    return field;
}

QLabel* readout(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAccessibleName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The first widget stretches and the rest keep their natural width. widgets must not be empty,
// because its first element becomes the focus proxy, so focus given to the row lands there.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    bool first = true;
    for (QWidget* widget : widgets) {
        layout->addWidget(widget, first ? 1 : 0);
        first = false;
    }
    box->setFocusProxy(*widgets.begin());
    return box;
}

QLabel* refusalLine(QWidget* parent)
{
    // Starts hidden. showRefusal reveals it only for a non-empty reason.
    auto* label = new QLabel(parent);
    label->setAccessibleName(QObject::tr("Problem"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

void showRefusal(QLabel* label, const std::string& reason)
{
    // An empty reason clears the text and hides the line again.
    label->setText(QString::fromStdString(reason));
    label->setVisible(!reason.empty());
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The work of OK, after the sheet is gone: `run` changes the document.
void runWork(const SheetWork& work, const std::string& title,
             const std::function<bool(ProgressSheet*, std::string*)>& run)
{
    std::string error;
    bool changed = false;
    {
        // Without a factory the pointer is null, and run gets nullptr as its progress sheet.
        const std::unique_ptr<ProgressSheet> progress =
            work.makeProgressSheet ? work.makeProgressSheet(title) : std::unique_ptr<ProgressSheet>();
        changed = run(progress.get(), &error);
        // The sheet is closed before finished runs, so any warning or reload that finished
        // triggers never sits under it.
        if (progress) progress->close();
    }
    // finished is optional. When it is absent, the result and the error are dropped.
    if (work.finished) work.finished(changed, error);
}

} // namespace

// ---- sample rate

ChangeSampleRateSheet::ChangeSampleRateSheet(std::shared_ptr<SoundDocument> document, QWidget* window, SheetWork work)
    : DocumentSheet(tr("Sample Rate"), document, window), mModel(*document), mWork(std::move(work)), mDocument(document)
{
    // Every control is parented to the sheet.
    mNewRate = numberField(tr("New sample rate"), this);
    mOldRate = readout(tr("Old sample rate"), this);
    mNewTime = numberField(tr("New duration"), this);
    mOldTime = readout(tr("Old duration"), this);
    mUnits = unitsPopUp(tr("Duration units"), this);
    mNewSize = readout(tr("New file size"), this);
    mOldSize = readout(tr("Old file size"), this);
    mResample = new QCheckBox(tr("&Resample (keep the duration)"), this);
    mResample->setAccessibleName(tr("Resample"));
    mRefusal = refusalLine(this);

    form()->addRow(tr("&New rate:"), row(this, {mNewRate, new QLabel(tr("Hz"), this)}));
    form()->addRow(tr("Old rate:"), mOldRate);
    form()->addRow(tr("New &duration:"), row(this, {mNewTime, mUnits}));
    form()->addRow(tr("Old duration:"), mOldTime);
    form()->addRow(tr("New size:"), mNewSize);
    form()->addRow(tr("Old size:"), mOldSize);
    form()->addRow(QString(), mResample);
    // The refusal line is inserted at position 1 of the body layout.
    body()->insertWidget(1, mRefusal);
    setTabOrder(mNewRate, mNewTime);
    setTabOrder(mNewTime, mUnits);
    setTabOrder(mUnits, mResample);

    // Typing a rate rewrites only the duration field, and typing a duration rewrites only the rate
    // field, so the field being typed in keeps its text and cursor. For example, a new rate
    // entered here goes to rateChanged, then refresh(false, true) updates the duration.
    connect(mNewRate, &QLineEdit::textEdited, this, [this](const QString& text) {
        mModel.rateChanged(text.toStdString());
        refresh(false, true);
    });
    connect(mNewTime, &QLineEdit::textEdited, this, [this](const QString& text) {
        mModel.timeChanged(text.toStdString());
        refresh(true, false);
    });
    // A change of units or of the resample box re-expresses only the duration field.
    connect(mUnits, &QComboBox::activated, this, [this](int item) {
        mModel.setUnitsItem(item);
        refresh(false, true);
    });
    connect(mResample, &QCheckBox::toggled, this, [this](bool on) {
        mModel.setResample(on);
        refresh(false, true);
    });
}

// Maps the view's ruler units to a pop-up item in the model. The pop-up itself picks it up at the
// next refresh, which windowDidLoad performs.
void ChangeSampleRateSheet::setUnits(int units)
{
    mModel.setUnitsItem(TimeFieldModel::itemForUnits(units));
}

void ChangeSampleRateSheet::windowDidLoad()
{
    // The old rate and old size are set only here, once, while the other readouts change in
    // refresh.
    mNewRate->setText(q(mModel.newRateText()));
    mOldRate->setText(tr("%1 Hz").arg(q(mModel.oldRateText())));
    mOldSize->setText(q(mModel.oldSizeText()));
    // Only the duration field, the units pop-up and the resample box follow timeControlsEnabled.
    // The rate field stays editable.
    const bool enabled = mModel.timeControlsEnabled();
    mNewTime->setEnabled(enabled);
    mUnits->setEnabled(enabled);
    mResample->setEnabled(enabled);
    mResample->setChecked(false);
    refresh(true, true);
    mNewRate->selectAll();
    mNewRate->setFocus();
}

void ChangeSampleRateSheet::refresh(bool rateField, bool timeField)
{
    if (rateField) mNewRate->setText(q(mModel.newRateText()));
    if (timeField) mNewTime->setText(q(mModel.newTimeText()));
    mUnits->setCurrentIndex(mModel.unitsItem());
    mOldTime->setText(q(mModel.oldTimeText()));
    mNewSize->setText(q(mModel.newSizeText()));
    // refresh can only hide a shown refusal once the model has cleared it. Showing one is left to
    // OK.
    if (mRefusal->isVisible() && mModel.refusal().empty()) showRefusal(mRefusal, {});
}

void ChangeSampleRateSheet::completeAction()
{
    // The fields as they stand count, also text typed without leaving the field.
    if (!mModel.refusal().empty()) {
        showRefusal(mRefusal, mModel.refusal());
        QApplication::beep();
        return;
    }
    // The sheet goes first; the work runs with what it needs, not with the sheet.
    const ChangeSampleRate model = mModel;
    const SheetWork work = mWork;
    const std::string name = actionName();
    const std::shared_ptr<SoundDocument> keep = mDocument;
    // The lambda below captures these copies by reference, and they stay in scope until runWork
    // returns. keep holds the document alive apart from the sheet.
    endSheetWithReturnCode(1);
    // The progress sheet is titled "Resampling Audio" for both sheets, while the undo step carries
    // actionName.
    runWork(work, "Resampling Audio", [&](ProgressSheet* progress, std::string* error) {
        return model.complete(*keep, name, progress, error);
    });
}

void ChangeSampleRateSheet::cancelSheet()
{
    // The work is copied before the base class cancels. finished then gets false and an empty
    // error, so the controller's handler reloads without a warning.
    const SheetWork work = mWork;
    DocumentSheet::cancelSheet();
    if (work.finished) work.finished(false, {});
}

// ---- pitch

AdjustPitchSheet::AdjustPitchSheet(std::shared_ptr<SoundDocument> document, QWidget* window, SheetWork work)
    : DocumentSheet(tr("Adjust Pitch"), document, window), mModel(*document), mWork(std::move(work)), mDocument(document)
{
    // Every control is parented to the sheet.
    mPitch = numberField(tr("New pitch"), this);
    mNewTime = numberField(tr("New duration"), this);
    mOldTime = readout(tr("Old duration"), this);
    mUnits = unitsPopUp(tr("Duration units"), this);
    mRefusal = refusalLine(this);

    form()->addRow(tr("New &pitch:"), row(this, {mPitch, new QLabel(tr("%"), this)}));
    form()->addRow(tr("New &duration:"), row(this, {mNewTime, mUnits}));
    form()->addRow(tr("Old duration:"), mOldTime);
    body()->insertWidget(1, mRefusal);
    setTabOrder(mPitch, mNewTime);
    setTabOrder(mNewTime, mUnits);

    // As in the rate sheet, a pitch edit rewrites only the duration, and a duration edit rewrites
    // only the pitch.
    connect(mPitch, &QLineEdit::textEdited, this, [this](const QString& text) {
        mModel.pitchChanged(text.toStdString());
        refresh(false, true);
    });
    connect(mNewTime, &QLineEdit::textEdited, this, [this](const QString& text) {
        mModel.timeChanged(text.toStdString());
        refresh(true, false);
    });
    connect(mUnits, &QComboBox::activated, this, [this](int item) {
        mModel.setUnitsItem(item);
        refresh(false, true);
    });
}

void AdjustPitchSheet::setUnits(int units)
{
    // Same mapping as in the rate sheet: ruler units to a pop-up item, picked up at the next
    // refresh.
    mModel.setUnitsItem(TimeFieldModel::itemForUnits(units));
}

void AdjustPitchSheet::windowDidLoad()
{
    // Unlike the rate sheet, the pitch field is also disabled when the model turns the time
    // controls off, which leaves every input field disabled.
    const bool enabled = mModel.timeControlsEnabled();
    mPitch->setEnabled(enabled);
    mNewTime->setEnabled(enabled);
    mUnits->setEnabled(enabled);
    refresh(true, true);
    mPitch->selectAll();
    mPitch->setFocus();
}

void AdjustPitchSheet::refresh(bool pitchField, bool timeField)
{
    if (pitchField) mPitch->setText(q(mModel.pitchText()));
    if (timeField) mNewTime->setText(q(mModel.newTimeText()));
    mUnits->setCurrentIndex(mModel.unitsItem());
    mOldTime->setText(q(mModel.oldTimeText()));
    // As in the rate sheet, a refusal is only hidden here once the model clears it.
    if (mRefusal->isVisible() && mModel.refusal().empty()) showRefusal(mRefusal, {});
}

void AdjustPitchSheet::completeAction()
{
    // A refused OK keeps the sheet open, shows the reason and beeps.
    if (!mModel.refusal().empty()) {
        showRefusal(mRefusal, mModel.refusal());
        QApplication::beep();
        return;
    }
    const AdjustPitch model = mModel;
    const SheetWork work = mWork;
    const std::string name = actionName();
    const std::shared_ptr<SoundDocument> keep = mDocument;
    // The copies above outlive the sheet and are captured by reference until runWork returns.
    endSheetWithReturnCode(1);
    runWork(work, "Resampling Audio", [&](ProgressSheet* progress, std::string* error) {
        return model.complete(*keep, name, progress, error);
    });
}

void AdjustPitchSheet::cancelSheet()
{
    // As with the rate sheet, finished gets false with an empty error after the base class
    // cancels.
    const SheetWork work = mWork;
    DocumentSheet::cancelSheet();
    if (work.finished) work.finished(false, {});
}

} // namespace aurovel
