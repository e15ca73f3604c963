/*
 * A sheet for a document's automated-recording settings. Three radio groups choose how recording
 * starts, pauses and stops, each with the text fields its mode uses, and a pop-up handles presets.
 * The sheet edits the AutoRecord in mAutoRec: updateControls writes it into the controls through
 * AutoRecordForm::fieldsWithSettings, and fieldsFromControls reads the controls back as text for
 * AutoRecordForm to parse when a preset is saved or the sheet completes. The constructor leaves
 * the controls empty, and windowDidLoad fills them.
 */
#include "app/AutoRecordSheet.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/HelpPages.h"
#include "document/SoundDocument.h"
#include "settings/PresetManager.h"
#include "transport/AutoRecord.h"
#include "transport/SoundDocumentTransport.h"

namespace aurovel {

using Field = AutoRecordForm::Field;

AutoRecordSheet::AutoRecordSheet(std::shared_ptr<SoundDocument> document, QWidget* window)
    : DocumentSheet(tr("Automated Recording"), document, window),
      mAutoRec(AutoRecordForm::settingsForSheet(SoundDocumentTransport::of(*document).autoRecord()))
{
    mStartMatrix = new QButtonGroup(this);
    mPauseMatrix = new QButtonGroup(this);
    mStopMatrix = new QButtonGroup(this);
    // A button's id in its group is its row. That row is the mode number checkedId() returns and
    // the start, pause and stop modes from fieldsWithSettings select.
    auto radio = [this](QButtonGroup* matrix, int row, const QString& title, const QString& name) {
        auto* button = new QRadioButton(title, this);
        button->setAccessibleName(name);
        matrix->addButton(button, row);
        return button;
    };
    auto unit = [this](const QString& text) { return new QLabel(text, this); };

    // Start.
    auto* start = new QGroupBox(tr("Start recording"), this);
    auto* startGrid = new QGridLayout(start);
    startGrid->addWidget(radio(mStartMatrix, 0, tr("When the &Record command is given"), tr("Start when told")), 0, 0, 1, 3);
    startGrid->addWidget(radio(mStartMatrix, 1, tr("At the &time:"), tr("Start at a time")), 1, 0);
    // Each field gets its group and row, so typing into it selects that mode.
    startGrid->addWidget(addField(AutoRecordForm::kStartTime, tr("Start time"), mStartMatrix, 1), 1, 1);
    startGrid->addWidget(radio(mStartMatrix, 2, tr("When the level rises &above:"), tr("Start on a level")), 2, 0);
    startGrid->addWidget(addField(AutoRecordForm::kStartLevel, tr("Start level in dB"), mStartMatrix, 2), 2, 1);
    startGrid->addWidget(unit(tr("dB")), 2, 2);
    auto* preRollLabel = new QLabel(tr("keeping a pre-ro&ll of"), this);
    preRollLabel->setIndent(24);
    // The pre-roll belongs to row 2, the level start.
    QLineEdit* preRoll = addField(AutoRecordForm::kPreRoll, tr("Pre-roll in seconds"), mStartMatrix, 2);
    preRollLabel->setBuddy(preRoll);
    startGrid->addWidget(preRollLabel, 3, 0);
    startGrid->addWidget(preRoll, 3, 1);
    startGrid->addWidget(unit(tr("seconds before it")), 3, 2);

    // Pause.
    auto* pause = new QGroupBox(tr("Pause"), this);
    auto* pauseGrid = new QGridLayout(pause);
    pauseGrid->addWidget(radio(mPauseMatrix, 0, tr("&Never pause"), tr("Never pause")), 0, 0, 1, 5);
    pauseGrid->addWidget(radio(mPauseMatrix, 1, tr("&Pause after"), tr("Pause on silence")), 1, 0);
    pauseGrid->addWidget(addField(AutoRecordForm::kPauseSeconds, tr("Pause after seconds"), mPauseMatrix, 1), 1, 1);
    pauseGrid->addWidget(unit(tr("seconds below")), 1, 2);
    pauseGrid->addWidget(addField(AutoRecordForm::kPauseLevel, tr("Pause level in dB"), mPauseMatrix, 1), 1, 3);
    pauseGrid->addWidget(unit(tr("dB")), 1, 4);

    // Stop.
    auto* stop = new QGroupBox(tr("Stop recording"), this);
    auto* stopGrid = new QGridLayout(stop);
    stopGrid->addWidget(radio(mStopMatrix, 0, tr("When the &Stop command is given"), tr("Stop when told")), 0, 0, 1, 5);
    stopGrid->addWidget(radio(mStopMatrix, 1, tr("After a t&otal of"), tr("Stop after a total")), 1, 0);
    stopGrid->addWidget(addField(AutoRecordForm::kStopTotal, tr("Total recording time"), mStopMatrix, 1), 1, 1);
    mStopTotalTimePopUp = new QComboBox(this);
    // The item index is the unit passed to convertTotal and stored as stopTotalUnits: hours 0,
    // minutes 1, seconds 2, samples 3.
    mStopTotalTimePopUp->addItems({tr("hours"), tr("minutes"), tr("seconds"), tr("samples")});
    mStopTotalTimePopUp->setAccessibleName(tr("Total time units"));
    stopGrid->addWidget(mStopTotalTimePopUp, 1, 2, 1, 3);
    stopGrid->addWidget(radio(mStopMatrix, 2, tr("At the t&ime:"), tr("Stop at a time")), 2, 0);
    stopGrid->addWidget(addField(AutoRecordForm::kStopTime, tr("Stop time"), mStopMatrix, 2), 2, 1);
    stopGrid->addWidget(radio(mStopMatrix, 3, tr("After"), tr("Stop on silence")), 3, 0);
    stopGrid->addWidget(addField(AutoRecordForm::kStopSeconds, tr("Stop after seconds"), mStopMatrix, 3), 3, 1);
    stopGrid->addWidget(unit(tr("seconds below")), 3, 2);
    stopGrid->addWidget(addField(AutoRecordForm::kStopLevel, tr("Stop level in dB"), mStopMatrix, 3), 3, 3);
    stopGrid->addWidget(unit(tr("dB")), 3, 4);
    connect(mStopTotalTimePopUp, &QComboBox::currentIndexChanged, this, [this](int units) {
        // mFilling is set while updateControls changes the index, so that change converts nothing.
        // The index is -1 when the list is empty.
        if (mFilling || units < 0) return;
        // The same length in the new unit.
        QLineEdit* total = field(AutoRecordForm::kStopTotal);
        // The text is converted from mShownUnits, the unit it is currently written in. The sample
        // rate is what converts to and from samples.
        total->setText(QString::fromStdString(AutoRecordForm::convertTotal(total->text().toStdString(), mShownUnits, units,
                                                                           this->document().sampleRate())));
        mShownUnits = units;
        // Changing the unit selects "after a total", as typing in its field would.
        mStopMatrix->button(1)->setChecked(true);
    });

    // Presets.
    auto* presets = new QHBoxLayout;
    mPresetPopUp = new QComboBox(this);
    mPresetPopUp->setAccessibleName(tr("Preset"));
    mPresetPopUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mSavePresetButton = new QPushButton(tr("Sa&ve Preset..."), this);
    mSavePresetButton->setAccessibleName(tr("Save preset"));
    mSavePresetButton->setAutoDefault(false);
    auto* presetLabel = new QLabel(tr("Pr&eset:"), this);
    presetLabel->setBuddy(mPresetPopUp);
    presets->addWidget(presetLabel);
    presets->addWidget(mPresetPopUp, 1);
    presets->addWidget(mSavePresetButton);
    connect(mPresetPopUp, &QComboBox::activated, this, [this](int index) {
        // Index 0 is "No Preset": it drops the preset name and keeps the values shown.
        if (index <= 0) {
            mAutoRec->setPresetName({});
            return;
        }
        loadPresetWithName(mPresetPopUp->itemText(index).toStdString());
    });
    connect(mSavePresetButton, &QPushButton::clicked, this, [this] { askPresetName(); });

    mMessage = new QLabel(this);
    mMessage->setWordWrap(true);
    mMessage->setAccessibleName(tr("Message"));
    mMessage->hide();

    QPushButton* help = buttons()->addButton(QDialogButtonBox::Help);
    help->setAccessibleName(tr("Help"));
    help->setAutoDefault(false);
    connect(buttons(), &QDialogButtonBox::helpRequested, this, [this] {
        if (!openHelpPage(QString::fromLatin1(kHelpPage))) showMessage(tr("The help page could not be opened."));
    });

    // Fields keep their natural width; the room left over goes to the right.
    for (QGridLayout* grid : {startGrid, pauseGrid, stopGrid}) grid->setColumnStretch(5, 1);

    // Inserting at 0, 1, 2 and on puts these in order ahead of whatever the body already holds.
    int at = 0;
    body()->insertWidget(at++, start);
    body()->insertWidget(at++, pause);
    body()->insertWidget(at++, stop);
    body()->insertLayout(at++, presets);
    body()->insertWidget(at++, mMessage);
}

QLineEdit* AutoRecordSheet::addField(Field which, const QString& accessibleName, QButtonGroup* matrix, int row)
{
    auto* edit = new QLineEdit(this);
    edit->setAccessibleName(accessibleName);
    const bool time = which == AutoRecordForm::kStartTime || which == AutoRecordForm::kStopTime;
    // The minimum width fits sample text (a time, or a signed level) plus a 12-pixel margin.
    edit->setMinimumWidth(QFontMetrics(edit->font()).horizontalAdvance(time ? QStringLiteral("00:00 PMM") : QStringLiteral("-000.00")) + 12);
    mFields[which] = edit;
    // Using a mode's field selects that mode.
    connect(edit, &QLineEdit::textEdited, this, [matrix, row] {
        if (QAbstractButton* b = matrix->button(row)) b->setChecked(true);
    });
    return edit;
}

QLineEdit* AutoRecordSheet::field(Field which) const
{
    // kNoField and anything past kStopSeconds give null, so callers such as completeAction skip
    // the focus step.
    return which > AutoRecordForm::kNoField && which <= AutoRecordForm::kStopSeconds ? mFields[which] : nullptr;
}

void AutoRecordSheet::windowDidLoad()
{
    refreshPresets(mAutoRec->presetName());
    // The preset loads only if the list still holds it (index above 0). Otherwise the values
    // already read stay.
    if (!mAutoRec->presetName().empty() && mPresetPopUp->currentIndex() > 0) loadPresetWithName(mAutoRec->presetName());
    updateControls();
}

void AutoRecordSheet::updateControls()
{
    // The flag keeps the unit handler from converting while setCurrentIndex below fires
    // currentIndexChanged; mShownUnits is then set to match.
    mFilling = true;
    const AutoRecordFields f = AutoRecordForm::fieldsWithSettings(*mAutoRec, document().sampleRate());
    if (auto* b = mStartMatrix->button(f.startMode)) b->setChecked(true);
    if (auto* b = mPauseMatrix->button(f.pauseMode)) b->setChecked(true);
    if (auto* b = mStopMatrix->button(f.stopMode)) b->setChecked(true);
    field(AutoRecordForm::kStartTime)->setText(QString::fromStdString(f.startTime));
    field(AutoRecordForm::kStartLevel)->setText(QString::fromStdString(f.startLevel));
    field(AutoRecordForm::kPreRoll)->setText(QString::fromStdString(f.preRoll));
    field(AutoRecordForm::kPauseLevel)->setText(QString::fromStdString(f.pauseLevel));
    field(AutoRecordForm::kPauseSeconds)->setText(QString::fromStdString(f.pauseSeconds));
    field(AutoRecordForm::kStopTotal)->setText(QString::fromStdString(f.stopTotal));
    field(AutoRecordForm::kStopTime)->setText(QString::fromStdString(f.stopTime));
    field(AutoRecordForm::kStopLevel)->setText(QString::fromStdString(f.stopLevel));
    field(AutoRecordForm::kStopSeconds)->setText(QString::fromStdString(f.stopSeconds));
    mStopTotalTimePopUp->setCurrentIndex(f.stopTotalUnits);
    mShownUnits = f.stopTotalUnits;
    mFilling = false;
}

AutoRecordFields AutoRecordSheet::fieldsFromControls() const
{
    AutoRecordFields f;
    // checkedId() gives -1 when no button in the group is checked.
    f.startMode = mStartMatrix->checkedId();
    f.pauseMode = mPauseMatrix->checkedId();
    f.stopMode = mStopMatrix->checkedId();
    f.stopTotalUnits = mStopTotalTimePopUp->currentIndex();
    f.startTime = field(AutoRecordForm::kStartTime)->text().toStdString();
    f.startLevel = field(AutoRecordForm::kStartLevel)->text().toStdString();
    f.preRoll = field(AutoRecordForm::kPreRoll)->text().toStdString();
    f.pauseLevel = field(AutoRecordForm::kPauseLevel)->text().toStdString();
    f.pauseSeconds = field(AutoRecordForm::kPauseSeconds)->text().toStdString();
    f.stopTotal = field(AutoRecordForm::kStopTotal)->text().toStdString();
    f.stopTime = field(AutoRecordForm::kStopTime)->text().toStdString();
    f.stopLevel = field(AutoRecordForm::kStopLevel)->text().toStdString();
    f.stopSeconds = field(AutoRecordForm::kStopSeconds)->text().toStdString();
    // Index 0 ("No Preset") gives an empty name.
    f.presetName = mPresetPopUp->currentIndex() > 0 ? mPresetPopUp->currentText().toStdString() : std::string();
    return f;
}

void AutoRecordSheet::showMessage(const QString& text)
{
    mMessage->setText(text);
    // Empty text hides the label; this is how messages are cleared.
    mMessage->setVisible(!text.isEmpty());
}

void AutoRecordSheet::refreshPresets(const std::string& select)
{
    mPresetPopUp->clear();
    mPresetPopUp->addItem(tr("No Preset"));
    // Without a list only "No Preset" is offered.
    const auto names = PresetManager::defaultManager().listOfPresetsInFolderNamed(AutoRecord::presetFolderName());
    if (names) {
        for (const std::string& name : *names) mPresetPopUp->addItem(QString::fromStdString(name));
    }
    // findText gives -1 for a name not in the list, and max() turns that into "No Preset".
    const int index = select.empty() ? 0 : mPresetPopUp->findText(QString::fromStdString(select));
    mPresetPopUp->setCurrentIndex(std::max(0, index));
}

bool AutoRecordSheet::loadPresetWithName(const std::string& name)
{
    std::string error;
    std::shared_ptr<AutoRecord> read = AutoRecord::readPresetNamed(name, &error);
    if (!read) {
        showMessage(tr("The preset \"%1\" cannot be used: %2.").arg(QString::fromStdString(name), QString::fromStdString(error)));
        return false;
    }
    // The read settings replace the working ones and keep the name, so completeAction writes its
    // values back to that preset.
    mAutoRec = read;
    mAutoRec->setPresetName(name);
    refreshPresets(name);
    updateControls();
    showMessage({});
    return true;
}

bool AutoRecordSheet::savePresetWithName(const std::string& name)
{
    const AutoRecordForm::Result r =
        AutoRecordForm::settingsWithFields(fieldsFromControls(), *mAutoRec, document().sampleRate());
    std::string error = r.message;
    if (!r.settings || !r.settings->writePresetNamed(name, &error)) {
        showMessage(tr("The preset cannot be saved: %1").arg(QString::fromStdString(error)));
        return false;
    }
    mAutoRec = r.settings;
    mAutoRec->setPresetName(name);
    refreshPresets(name);
    showMessage({});
    return true;
}

void AutoRecordSheet::askPresetName()
{
    auto* ask = new QInputDialog(this);
    ask->setWindowTitle(tr("Save Preset"));
    ask->setLabelText(tr("Preset &name:"));
    // Deleted when closed and modal only to this window: open() returns at once, and the save
    // happens in the slot when a name is chosen.
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowModality(Qt::WindowModal);
    connect(ask, &QInputDialog::textValueSelected, this, [this](const QString& name) {
        const std::string plain = name.trimmed().toStdString();
        // The name is trimmed first, so a name of only spaces counts as empty.
        if (!PresetManager::isPlainName(plain)) {
            showMessage(tr("A preset name cannot be empty or hold a slash."));
            return;
        }
        savePresetWithName(plain);
    });
    ask->open();
}

void AutoRecordSheet::completeAction()
{
    // complete() checks the fields against the document's transport as well as parsing them.
    const AutoRecordForm::Result r = AutoRecordForm::complete(fieldsFromControls(), *mAutoRec, document().sampleRate(),
                                                              SoundDocumentTransport::of(document()));
    if (!r.settings) {
        // Stays open with the field to be typed over; nothing has changed.
        showMessage(QString::fromStdString(r.message));
        // r.field may name no field, and then focus stays where it is.
        if (QLineEdit* bad = field(r.field)) {
            bad->setFocus();
            bad->selectAll();
        }
        return;
    }
    mAutoRec = r.settings;
    // The current preset follows what was accepted.
    if (!mAutoRec->presetName().empty()) {
        std::string error;
        mAutoRec->writePresetNamed(mAutoRec->presetName(), &error);
    }
    // Return code 1 ends the sheet as accepted.
    endSheetWithReturnCode(1);
}

} // namespace aurovel
