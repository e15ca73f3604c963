// The Sound menu: tracks, sample rate and size, pitch and mixdown; and saving
// the selection to a file of its own.
#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

#include "app/SoundController.h"
#include "app/SoundFormatSheets.h"
#include "app/LoudnessWindow.h"
#include "app/SpectrumWindow.h"
#include "app/TagsSheet.h"
#include "app/WaveformView.h"
#include "datasource/DocumentSource.h"
#include "dialogs/SoundFormatCommands.h"
#include "document/SaveChoice.h"
#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

namespace {

// Menu items of one command that differ by their tag: "takeSampleRateValueFrom:44100".
std::string taggedName(const char* action, double tag)
{
    // The cast drops any fraction, so 44100.0 gives "takeSampleRateValueFrom:44100" and a size tag
    // of 24 gives "takeSampleSizeValueFrom:24".
    return std::string(action) + ":" + std::to_string(static_cast<long long>(tag));
}

} // namespace

void SoundController::buildSoundMenu(QMenu* menu)
{
    // After a change of format the window shows the new track count, rate and length.
    auto changed = [this](bool ok, const std::string& error, const QString& title) {
        // The warning appears only when the change failed and left a message. A failure with an
        // empty error stays silent. reload runs in every case.
        if (!ok && !error.empty()) QMessageBox::warning(this, title, QString::fromStdString(error));
        reload();
    };

    connect(addCommand(menu, "insertTrack", tr("Insert &Track")), &QAction::triggered, this, [this] {
        // Track changes reload, as the format handlers do, because the number of tracks shown
        // changes.
        mCommands->insertTrack(commandTitle("insertTrack"));
        reload();
    });
    connect(addCommand(menu, "removeTrack", tr("&Remove Track")), &QAction::triggered, this, [this] {
        mCommands->removeTrack(commandTitle("removeTrack"));
        reload();
    });
    menu->addSeparator();

    // Rates and sizes: checked when they are the document's.
    QMenu* rates = menu->addMenu(tr("Sample &Rate"));
    for (double rate : SoundFormatCommands::commonRates()) {
        // Each rate and its tagged name are captured by value. The tagged name gives the undo
        // title through commandTitle, and the rate is also passed to addCommand.
        const std::string name = taggedName("takeSampleRateValueFrom", rate);
        QAction* item = addCommand(rates, name, QString::fromStdString(SoundFormatCommands::rateTitle(rate)), {}, rate);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, name, rate, changed] {
            std::string error;
            bool ok = false;
            {
                // The progress sheet lives in an inner scope, so it is closed and destroyed before
                // changed shows any warning or reloads.
                const std::unique_ptr<ProgressSheet> progress = makeProgressSheet("Resampling Audio");
                ok = SoundFormatCommands::takeSampleRate(*mDocument, rate, commandTitle(name), progress.get(), &error);
                progress->close();
            }
            changed(ok, error, tr("Sample Rate"));
        });
    }
    rates->addSeparator();
    connect(addAction(rates, "sampleRate", tr("&Other..."), {}), &QAction::triggered, this, [this, changed] {
        // The step is named after the submenu: "Other" would say nothing in Undo.
        auto* sheet = new ChangeSampleRateSheet(
            mDocument, this,
            {[this](const std::string& title) { return makeProgressSheet(title); },
             [changed](bool ok, const std::string& error) { changed(ok, error, tr("Sample Rate")); }});
        sheet->setActionName(commandTitle("sampleRateMenu"));
        // The sheet starts with the main view's ruler units as its duration units.
        sheet->setUnits(mMainView->rulerUnits());
        sheet->ask();
    });
    // The submenu's own action is stored under "sampleRateMenu", the name whose title the Other
    // sheet uses for its step.
    mActions["sampleRateMenu"] = rates->menuAction();

    QMenu* sizes = menu->addMenu(tr("Sample &Size"));
    // Unlike rate changes, size changes take no progress sheet, report no error, and only
    // revalidate the menus instead of reloading.
    for (int32_t bits : SoundFormatCommands::commonSizes()) {
        const std::string name = taggedName("takeSampleSizeValueFrom", bits);
        QAction* item = addCommand(sizes, name, QString::fromStdString(SoundFormatCommands::sizeTitle(bits)), {}, bits);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, bits] {
            SoundFormatCommands::takeSampleSize(*mDocument, bits);
            validateMenuItems();
        });
    }
    connect(addAction(menu, "adjustPitch", tr("Adjust &Pitch..."), {}), &QAction::triggered, this, [this, changed] {
        auto* sheet = new AdjustPitchSheet(
            mDocument, this,
            {[this](const std::string& title) { return makeProgressSheet(title); },
             [changed](bool ok, const std::string& error) { changed(ok, error, tr("Adjust Pitch")); }});
        // Same callback pair as the Other rate sheet, reporting under the "Adjust Pitch" title.
        sheet->setActionName(commandTitle("adjustPitch"));
        sheet->setUnits(mMainView->rulerUnits());
        sheet->ask();
    });
    menu->addSeparator();

    // One tuple per mixdown direction: command name, menu title and whether the result is stereo.
    for (const auto& [name, title, stereo] : {std::tuple{"mixdownToStereo", tr("Mixdown to &Stereo"), true},
                                              std::tuple{"mixdownToMono", tr("Mixdown to &Mono"), false}}) {
        // The bindings are copied into a std::string and a bool, so the handler captures owned
        // values and not the loop's bindings, which end with the loop.
        const std::string action = name;
        const bool toStereo = stereo;
        connect(addCommand(menu, action, title), &QAction::triggered, this, [this, action, toStereo, changed] {
            std::string error;
            bool ok = false;
            {
                const std::unique_ptr<ProgressSheet> progress =
                    makeProgressSheet(toStereo ? "Mixing down to stereo" : "Mixing down to mono");
                ok = SoundFormatCommands::mixdown(*mDocument, toStereo, commandTitle(action), progress.get(), &error);
                progress->close();
            }
            changed(ok, error, tr("Mixdown"));
        });
    }

    menu->addSeparator();
    connect(addAction(menu, "tags", tr("Ta&gs..."), QKeySequence(Qt::CTRL | Qt::Key_I)), &QAction::triggered, this,
            [this] { showTagsSheet(); });
    connect(addAction(menu, "fourier", tr("Spec&trum..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)),
            &QAction::triggered, this, [this] { showSpectrum(); });
    connect(addAction(menu, "loudness", tr("Lou&dness..."), {}), &QAction::triggered, this, [this] { showLoudness(); });

    // Both submenus revalidate the menu items each time they open.
    for (QMenu* submenu : {rates, sizes}) connect(submenu, &QMenu::aboutToShow, this, [this] { validateMenuItems(); });
}

TagsSheet* SoundController::showTagsSheet()
{
    auto* sheet = new TagsSheet(mDocument, this);
    // The sheet is returned while still open. Menus are revalidated when it ends, whatever its
    // code.
    sheet->ask([this](DocumentSheet&, int) { validateMenuItems(); });
    return sheet;
}

SpectrumWindow* SoundController::showSpectrum()
{
    // The selection as it is now; an empty one stands for the whole sound.
    SoundSelection range = selection();
    // The test is written as "not end after start", so a zero-length, reversed or NaN range falls
    // back to the whole sound: 0 to totalTime over numTracks tracks, starting at track 0.
    if (!(range.endTime > range.startTime)) range = {0.0, totalTime(), 0, numTracks()};
    // The window is parented to this controller. It reads through a data source that shares the
    // document, and it is processed only after it is shown.
    auto* window = new SpectrumWindow(std::make_shared<DocumentSource>(mDocument, range),
                                      QString::fromStdString(mDocument->displayName()), this);
    window->show();
    window->process();
    return window;
}

LoudnessWindow* SoundController::showLoudness()
{
    SoundSelection range = selection();
    // Same fallback as in showSpectrum: a range that does not run forward becomes the whole sound
    // on every track.
    if (!(range.endTime > range.startTime)) range = {0.0, totalTime(), 0, numTracks()};
    auto* window = new LoudnessWindow(std::make_shared<DocumentSource>(mDocument, range),
                                      QString::fromStdString(mDocument->displayName()), this);
    window->show();
    window->process();
    return window;
}

void SoundController::saveSelectionAs()
{
    const SoundSelection selection = this->selection();
    // An empty range or a range with no tracks is refused before any panel opens.
    if (!(selection.endTime > selection.startTime) || selection.numTracks < 1) {
        QMessageBox::information(this, tr("Save Selection As"), tr("Select a range of the sound to save it."));
        return;
    }

    QFileDialog panel(this, tr("Save Selection As"));
    panel.setAccessibleName(tr("Save Selection As"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    std::vector<std::string> types;
    // filters and types grow in step, so entry i of one names entry i of the other. That pairing
    // is how the chosen filter label is mapped back to a type.
    for (const SaveFilter& filter : SaveChoice::filters()) {
        QStringList patterns;
        for (const std::string& pattern : filter.patterns) patterns << QString::fromStdString(pattern);
        filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(filter.type), patterns.join(' '));
        types.push_back(filter.type);
    }
    panel.setNameFilters(filters);
    const std::string initial = "AIFF Audio";
    // Preselects the AIFF filter when it is offered. If it is not, the panel keeps its own
    // default.
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == initial) panel.selectNameFilter(filters[static_cast<int>(i)]);
    // For a document with a file, the panel starts in that folder and proposes its base name plus
    // " selection", so "/music/take.aif" proposes "take selection".
    if (!mDocument->fileName().empty()) {
        const QFileInfo info(QString::fromStdString(mDocument->fileName()));
        panel.setDirectory(info.absolutePath());
        panel.selectFile(info.completeBaseName() + tr(" selection"));
    }
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    // A filter label that is not found gives -1, and the type falls back to "AIFF Audio".
    const qsizetype chosen = filters.indexOf(panel.selectedNameFilter());
    const std::string filterType = chosen >= 0 ? types[static_cast<size_t>(chosen)] : initial;
    const std::string path = panel.selectedFiles().front().toStdString();
    Log::format("Path: %s", path.c_str());

    // SaveChoice decides the final path and type, or refuses with its own alert title and message.
    // From here on choice.path is used, not the panel's path.
    const SaveAsChoice choice = SaveChoice::saveAs(path, filterType);
    if (choice.refused()) {
        QMessageBox alert(QMessageBox::Warning, QString::fromStdString(choice.alertTitle),
                          QString::fromStdString(choice.alertMessage), QMessageBox::Cancel, this);
        alert.setAccessibleName(alert.windowTitle());
        alert.exec();
        return;
    }
    // The document's own file holds what the window was opened from; a part of
    // it never replaces it.
    if (!mDocument->fileName().empty() &&
        QFileInfo(QString::fromStdString(choice.path)) == QFileInfo(QString::fromStdString(mDocument->fileName()))) {
        // QFileInfo equality compares the two paths as files, not as plain strings. A document
        // without a file name skips this check.
        QMessageBox::warning(this, tr("Save Selection As"),
                             tr("The selection cannot be saved over the sound's own file. Choose another name."));
        return;
    }

    std::string error;
    bool saved = false;
    bool cancelled = false;
    {
        // The progress sheet is scoped so that it is closed before any failure alert appears.
        const std::unique_ptr<ProgressSheet> progress =
            makeProgressSheet("Saving file \"" + QFileInfo(QString::fromStdString(choice.path)).fileName().toStdString() + "\"");
        // The panel has asked before replacing a file. AIFF goes through the
        // document's selection writer; the other types are written the same way.
        if (choice.type == "AIFF Audio") {
            // For AIFF, success means saveSelection returned a value. Other types pass the
            // selection to writeToFile as the range to write.
            const std::optional<std::string> written =
                mDocument->saveSelection(selection, choice.path, true, progress.get(), &error);
            saved = written.has_value();
        } else {
            saved = mDocument->writeToFile(choice.path, choice.type, &error, progress.get(), &selection);
        }
        // Cancellation is read before the sheet closes, so a cancelled save is neither logged nor
        // alerted.
        cancelled = progress->isCancelled();
        progress->close();
    }
    if (!saved && !cancelled) {
        Log::format("Saving the selection in %s failed: %s", choice.path.c_str(), error.c_str());
        QMessageBox::warning(this, tr("Save Selection As"),
                             tr("The selection could not be saved: %1").arg(QString::fromStdString(error)));
    }
}

} // namespace aurovel
