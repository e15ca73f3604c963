/*
 * Edits the grid through an EditGridModel. The constructor builds two TimeFields and a hidden
 * error label. windowDidLoad fills the fields with the model's units, sample rate, offset and
 * spacing. okSheet hands both times and the spacing field's units to the model's commit. That
 * either stores them and ends the sheet, or returns a reason, which is shown while the sheet stays
 * open.
 */
#include "app/EditGridSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/TimeField.h"
#include "settings/ApplicationSettings.h"

namespace aurovel {

EditGridSheet::EditGridSheet(double sampleRate, int rulerUnits, QWidget* window)
    : Sheet(tr("Edit Grid"), window), mModel(ApplicationSettings::standard(), sampleRate, rulerUnits)
{
    mOffsetField = new TimeField(tr("Offset"), this);
    mSpacingField = new TimeField(tr("Spacing"), this);
    form()->addRow(tr("&Offset:"), mOffsetField);
    form()->addRow(tr("&Spacing:"), mSpacingField);
    mError = new QLabel(this);
    mError->setAccessibleName(tr("Problem"));
    mError->setWordWrap(true);
    mError->hide();
    form()->addRow(mError);
    // One choice of units for both fields: the spacing field's pop-up.
    mOffsetField->unitsPopUp()->setEnabled(false);
    // Only the spacing pop-up can be used; choosing in it gives the offset field the same units.
    connect(mSpacingField->unitsPopUp(), &QComboBox::activated, this,
            [this](int item) { mOffsetField->setUnits(TimeFieldModel::unitsForItem(item)); });
    setTabOrder(mOffsetField->lineEdit(), mSpacingField->lineEdit());
    setTabOrder(mSpacingField->lineEdit(), mSpacingField->unitsPopUp());
}

void EditGridSheet::windowDidLoad()
{
    for (TimeField* field : {mOffsetField, mSpacingField}) {
        // Both fields start in the model's units and convert with the same sample rate.
        field->setUnits(mModel.units());
        field->setSampleRate(mModel.sampleRate());
    }
    mOffsetField->setTime(mModel.offset());
    mSpacingField->setTime(mModel.spacing());
    // Focus starts in the offset field with its text selected, so typing replaces it.
    mOffsetField->lineEdit()->setFocus();
    mOffsetField->lineEdit()->selectAll();
}

void EditGridSheet::okSheet()
{
    std::string error;
    // A refused commit fills error; the text is shown and the sheet stays open with nothing
    // stored.
    if (!mModel.commit(mOffsetField->time(), mSpacingField->time(), mSpacingField->units(), &error)) {
        mError->setText(QString::fromStdString(error));
        mError->show();
        return;
    }
    // Return code 1 ends the sheet as accepted.
    endSheetWithReturnCode(1);
}

} // namespace aurovel
