/*
 * Builds the Paste Special sheet: two decibel fields and a two-choice length group, read only when
 * OK is pressed. okSheet parses both fields with MixPaste::levelFromText. It then either shows an
 * inline error and keeps the sheet open, or fills mOptions and ends with code 1. ask shows the
 * sheet and passes the result to the caller's callback.
 */
#include "app/MixPasteDialog.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace aurovel {

namespace {

QLineEdit* levelField(const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(QStringLiteral("0"), parent);
    field->setAccessibleName(name);
    field->setAlignment(Qt::AlignRight);
    // Wide enough for the longest level text, "-144.00" plus a space, with 8 pixels to spare.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("-144.00 ")) + 8);
    return field;
}

QHBoxLayout* withUnit(QLineEdit* field, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    // Stretch factor 1 gives the field the spare room and keeps the unit label at its natural
    // width.
    row->addWidget(field, 1);
    row->addWidget(new QLabel(QObject::tr("dB"), parent));
    return row;
}

} // namespace

MixPasteDialog::MixPasteDialog(QWidget* window) : Sheet(tr("Paste Special"), window)
{
    mExistingField = levelField(tr("Existing audio level"), this);
    mPasteboardField = levelField(tr("Pasted audio level"), this);
    auto* existingLabel = new QLabel(tr("&Existing audio:"), this);
    existingLabel->setBuddy(mExistingField);
    form()->addRow(existingLabel, withUnit(mExistingField, this));
    auto* pastedLabel = new QLabel(tr("&Pasted audio:"), this);
    pastedLabel->setBuddy(mPasteboardField);
    form()->addRow(pastedLabel, withUnit(mPasteboardField, this));

    mSelectionRadio = new QButtonGroup(this);
    auto* rows = new QVBoxLayout;
    auto* keep = new QRadioButton(tr("&Keep the length of the pasted audio"), this);
    keep->setAccessibleName(tr("Keep the pasted length"));
    auto* into = new QRadioButton(tr("Paste &into the selection"), this);
    into->setAccessibleName(tr("Paste into the selection"));
    // The ids matter: okSheet reads id 1 as paste-into. Keep is checked, so the default keeps the
    // pasted length.
    mSelectionRadio->addButton(keep, 0);
    mSelectionRadio->addButton(into, 1);
    keep->setChecked(true);
    rows->addWidget(keep);
    rows->addWidget(into);
    form()->addRow(tr("Length:"), rows);

    mError = new QLabel(this);
    mError->setAccessibleName(tr("Problem"));
    mError->setWordWrap(true);
    // Hidden until okSheet rejects a level.
    mError->hide();
    form()->addRow(mError);

    setTabOrder(mExistingField, mPasteboardField);
    setTabOrder(mPasteboardField, keep);
    setTabOrder(keep, into);
}

void MixPasteDialog::ask(std::function<void(MixPasteDialog&, int)> ended)
{
    showSheet([this, ended = std::move(ended)](int code) {
        // The callback gets the dialog itself, so it can read options() after the sheet has ended.
        if (ended) ended(*this, code);
    });
    // Focus goes to the first field once the sheet is up, with its text selected so typing
    // replaces it.
    mExistingField->setFocus();
    mExistingField->selectAll();
}

void MixPasteDialog::okSheet()
{
    const auto existing = MixPaste::levelFromText(mExistingField->text().toStdString());
    const auto pasteboard = MixPaste::levelFromText(mPasteboardField->text().toStdString());
    if (!existing || !pasteboard) {
        // If both fields fail, the existing-level field gets focus, because it is tested first.
        QLineEdit* wrong = existing ? mPasteboardField : mExistingField;
        mError->setText(tr("Type a level from %1 to %2 dB.").arg(MixPaste::kMinLevel).arg(MixPaste::kMaxLevel));
        mError->show();
        wrong->setFocus();
        wrong->selectAll();
        // Returning without ending the sheet keeps it open and leaves mOptions as it was.
        return;
    }
    mOptions.existingLevel = *existing;
    mOptions.pasteboardLevel = *pasteboard;
    mOptions.pasteInto = mSelectionRadio->checkedId() == 1;
    endSheetWithReturnCode(1);
}

} // namespace aurovel
