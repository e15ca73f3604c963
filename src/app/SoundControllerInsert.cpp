// The Insert menu: silence, noise, tone and FM tone.
#include <QMenu>
#include <QMessageBox>

#include "app/InsertSheets.h"
#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

// Each item is registered under the same command name that its handler later passes to
// commandTitle. That name is where the sheet's name or the dialog's undo title comes from.
void SoundController::buildInsertMenu(QMenu* menu)
{
    connect(addCommand(menu, "insertSilence", tr("&Silence...")), &QAction::triggered, this, [this] { insertSilence(); });
    connect(addCommand(menu, "insertNoise", tr("&Noise...")), &QAction::triggered, this, [this] { insertNoise(); });
    connect(addCommand(menu, "insertTone", tr("&Tone...")), &QAction::triggered, this, [this] { insertTone(); });
    connect(addCommand(menu, "insertFmSynthesis", tr("&FM Tone...")), &QAction::triggered, this,
            [this] { insertFmSynthesis(); });
}

void SoundController::insertSilence()
{
    // The sheet is parented to this controller and answers through a callback. The callback acts
    // only on a positive return code, so any other code inserts nothing. The request is read from
    // the captured sheet, and the title from the ended sheet's name, which is set on the next
    // line.
    auto* sheet = new InsertSilenceSheet(mainView(), this);
    sheet->setName(commandTitle("insertSilence"));
    sheet->ask([this, sheet](BasicSheet& ended, int code) {
        if (code > 0) performInsert(sheet->request(nullptr), ended.name());
    });
}

void SoundController::insertNoise()
{
    auto* sheet = new InsertNoiseSheet(mainView(), this);
    sheet->setName(commandTitle("insertNoise"));
    sheet->ask([this, sheet](BasicSheet& ended, int code) {
        if (code > 0) performInsert(sheet->request(nullptr), ended.name());
    });
}

void SoundController::insertTone()
{
    // Unlike silence and noise, the tone dialog is built from the sample rate, the ruler units and
    // the selection's length. For example, a selection from 1.0 s to 3.5 s passes 2.5.
    const SoundSelection sel = selection();
    auto* dialog = new InsertToneDialog(sampleRate(), mainView()->rulerUnits(), sel.endTime - sel.startTime, this);
    // The title is looked up once, when the dialog opens, and is carried into the callback by
    // value.
    dialog->ask([this, title = commandTitle("insertTone")](InsertGeneratorDialog& ended, int code) {
        if (code > 0) performInsert(ended.request(nullptr), title);
    });
}

void SoundController::insertFmSynthesis()
{
    // Works like insertTone, but uses the FM dialog and its own command title.
    const SoundSelection sel = selection();
    auto* dialog = new InsertFMDialog(sampleRate(), mainView()->rulerUnits(), sel.endTime - sel.startTime, this);
    dialog->ask([this, title = commandTitle("insertFmSynthesis")](InsertGeneratorDialog& ended, int code) {
        if (code > 0) performInsert(ended.request(nullptr), title);
    });
}

bool SoundController::performInsert(const InsertAudio& insert, const std::string& title)
{
    // The progress sheet and the alert are both titled with the undo name that DocumentCommands
    // builds from the command title.
    std::unique_ptr<ProgressSheet> progress = makeProgressSheet(DocumentCommands::undoName(title));
    std::string error;
    const InsertAudio::Result result = insert.perform(commands(), *this, title, progress.get(), &error);
    // The readout and the menu states are refreshed whatever the result.
    updateTimeReadout();
    validateMenuItems();
    // Failed and Refused both show the error text in a warning. Any result other than Inserted
    // returns false, and only these two raise an alert.
    if (result == InsertAudio::Result::Failed || result == InsertAudio::Result::Refused) {
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(DocumentCommands::undoName(title)),
                                    QString::fromStdString(error), QMessageBox::Ok, this);
        // The box is opened window-modally and deletes itself when closed, so nothing here keeps a
        // pointer to it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return result == InsertAudio::Result::Inserted;
}

} // namespace aurovel
