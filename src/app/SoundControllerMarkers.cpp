// The Markers menu, the navigation sheets, the grid and paste special.
#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include "app/EditGridSheet.h"
#include "app/GoToSheet.h"
#include "app/MixPasteDialog.h"
#include "app/SetSelectionSheet.h"
#include "app/SoundController.h"
#include "app/SplitByMarkersSheet.h"
#include "app/WaveformView.h"
#include "dialogs/MixPaste.h"
#include "document/ClipboardClip.h"
#include "document/SoundDocument.h"
#include "foundation/ProgressSheet.h"
#include "settings/ApplicationSettings.h"

namespace aurovel {

void SoundController::buildMarkersMenu(QMenu* menu)
{
    // Each marker command is followed by validateMenuItems, so the menu states are recomputed
    // after the document has changed.
    connect(addCommand(menu, "insertMarker", tr("&Insert Marker")), &QAction::triggered, this, [this] {
        mCommands->insertMarker();
        validateMenuItems();
    });
    connect(addCommand(menu, "deleteAllMarkers", tr("&Delete All Markers")), &QAction::triggered, this, [this] {
        mCommands->deleteAllMarkers(commandTitle("deleteAllMarkers"));
        validateMenuItems();
    });
    menu->addSeparator();
    connect(addCommand(menu, "splitByMarkers", tr("&Split by Markers...")), &QAction::triggered, this, [this] {
        // The split sheet gets the shared document rather than a view. It is asked with no
        // callback, so nothing in this controller is refreshed when it ends.
        auto* sheet = new SplitByMarkersSheet(mDocument, this);
        sheet->setActionName(commandTitle("splitByMarkers"));
        sheet->ask();
    });
}

void SoundController::pasteSpecial()
{
    // With an empty clipboard the command returns at once and no dialog opens.
    if (!AudioClipboard::clipboard().hasContent()) return;
    auto* dialog = new MixPasteDialog(this);
    dialog->ask([this](MixPasteDialog& ended, int code) {
        // Only return code 1 goes on. The selection and the clipboard contents are read when the
        // dialog ends, not when it opened.
        if (code != 1) return;
        const MixPaste::Options options = ended.options();
        MixPaste mix(*mDocument);
        std::string error;
        // The progress factory lets MixPaste make its own sheets, each titled as it asks.
        const MixPaste::Result result =
            mix.perform(selection(), AudioClipboard::clipboard().contents(), options, commandTitle("pasteSpecial"),
                        [this](const std::string& title) { return makeProgressSheet(title); }, &error);
        // A failure shows a non-modal warning with the error as informative text. The readout and
        // the menus are refreshed after every mix attempt, failed or not.
        if (result == MixPaste::Result::Failed) {
            auto* alert = new QMessageBox(QMessageBox::Warning, tr("Paste Special"),
                                          tr("The audio could not be mixed in."), QMessageBox::Ok, this);
            alert->setInformativeText(QString::fromStdString(error));
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->open();
        }
        updateTimeReadout();
        validateMenuItems();
    });
}

void SoundController::goTo()
{
    auto* sheet = new GoToSheet(mMainView, this);
    // Both navigation sheets refresh the time readout whatever return code they end with.
    sheet->ask([this](BasicSheet&, int) { updateTimeReadout(); });
}

void SoundController::setSelectionTo()
{
    auto* sheet = new SetSelectionSheet(mMainView, this);
    sheet->ask([this](BasicSheet&, int) { updateTimeReadout(); });
}

void SoundController::editGrid()
{
    // The grid sheet takes its ruler units from the application settings, not from the main view
    // as the other sheets here do.
    auto* sheet = new EditGridSheet(sampleRate(), ApplicationSettings::standard().rulerUnits(), this);
    sheet->ask();
}

} // namespace aurovel
