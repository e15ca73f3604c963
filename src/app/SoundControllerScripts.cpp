// The Scripts menu: runs a Lua script on this window's document, with the
// window's selection and scales, as one undo step.
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>
#include <chrono>

#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "document/SoundDocument.h"
#include "foundation/ProgressSheet.h"
#include "foundation/UndoManager.h"
#include "script/ScriptEngine.h"
#include "script/ScriptWindow.h"

namespace aurovel {

namespace {

// The window as the script sees it.
class WindowForScripts : public ScriptWindow {
public:
    // Holds a reference to the controller, so it must not outlive it. runScript keeps one on the
    // stack for the length of a single run.
    explicit WindowForScripts(SoundController& window) : mWindow(window) {}
    SoundSelection selection() const override { return mWindow.selection(); }
    void setSelection(const SoundSelection& selection) override { mWindow.setSelection(selection); }
    // The horizontal scale maps to the view's zoom and the vertical scale to its amplification.
    // Reads go to the main view, while writes go through the controller.
    double horizontalScale() const override { return mWindow.mainView()->zoom(); }
    void setHorizontalScale(double zoom) override { mWindow.setZoom(zoom); }
    double verticalScale() const override { return mWindow.mainView()->amplification(); }
    void setVerticalScale(double amplification) override { mWindow.setAmplification(amplification); }

private:
    SoundController& mWindow;
};

} // namespace

QString SoundController::scriptsFolder()
{
    // A non-empty AUROVEL_DATA_DIR overrides the location with its "scripts" subfolder. Otherwise
    // the folder is "aurovel/scripts" under the generic data location. The folder may not exist
    // yet.
    const QString data = qEnvironmentVariable("AUROVEL_DATA_DIR");
    if (!data.isEmpty()) return QDir(data).absoluteFilePath(QStringLiteral("scripts"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .absoluteFilePath(QStringLiteral("aurovel/scripts"));
}

void SoundController::buildScriptsMenu(QMenu* menu)
{
    connect(addAction(menu, "runScript", tr("&Run Script..."), {}), &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Run Script"), scriptsFolder(),
                                                          tr("Lua scripts (*.lua);;All files (*)"));
        // Cancelling the file dialog gives an empty path, and nothing runs.
        if (!path.isEmpty()) runScriptAsking(path.toStdString());
    });
    connect(addAction(menu, "showScriptsFolder", tr("&Show Scripts Folder"), {}), &QAction::triggered, this, [] {
        // mkpath creates the folder and any missing parents before it is opened, so the file
        // browser is never sent to a missing path.
        QDir().mkpath(scriptsFolder());
        QDesktopServices::openUrl(QUrl::fromLocalFile(scriptsFolder()));
    });
    menu->addSeparator();
    // The scripts in the folder, listed afresh each time the menu opens.
    QAction* firstScript = menu->actions().last();
    connect(menu, &QMenu::aboutToShow, this, [this, menu, firstScript] {
        const QList<QAction*> items = menu->actions();
        // Removes and deletes every generated item from the last opening, including the disabled
        // placeholder, so entries don't pile up.
        for (qsizetype i = items.indexOf(firstScript) + 1; i < items.size(); ++i) {
            menu->removeAction(items[i]);
            delete items[i];
        }
        const QDir folder(scriptsFolder());
        // Lists only readable regular files matching *.lua, sorted by name. completeBaseName drops
        // only the last suffix, so "fade.in.lua" shows as "fade.in".
        const QStringList names = folder.entryList({QStringLiteral("*.lua")}, QDir::Files | QDir::Readable, QDir::Name);
        if (names.isEmpty()) {
            menu->addAction(tr("No Scripts in the Folder"))->setEnabled(false);
            return;
        }
        for (const QString& name : names) {
            const std::string path = folder.absoluteFilePath(name).toStdString();
            QAction* item = menu->addAction(QFileInfo(name).completeBaseName());
            // The path is captured by value, so each item runs its own file.
            connect(item, &QAction::triggered, this, [this, path] { runScriptAsking(path); });
        }
    });
}

bool SoundController::runScript(const std::string& path, std::string* error, std::vector<std::string>* output)
{
    // Each run gets a fresh engine bound to the shared document and to this window adapter.
    // Printed lines are collected only when output is given.
    WindowForScripts window(*this);
    ScriptEngine engine;
    engine.setWindow(mDocument, &window);
    engine.setOutput([output](const std::string& line) {
        if (output) output->push_back(line);
    });
    // Sheets that the script itself asks for are titled "Script".
    engine.setSheetFactory([this] { return makeProgressSheet("Script"); });
    // A script that runs long shows a sheet whose Cancel stops it.
    const std::unique_ptr<ProgressSheet> sheet = makeProgressSheet(QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    auto lastPoll = std::chrono::steady_clock::now();
    // The lambda captures locals by reference. This holds because the engine is local to this
    // method. For example, checks 10 ms and 30 ms after the last poll return false without
    // touching the sheet. A check at 60 ms resets lastPoll, updates the sheet and reports whether
    // Cancel was pressed.
    engine.setInterruptCheck([&sheet, &lastPoll] {
        // The check comes every few thousand instructions: look at the window
        // twenty times a second at most.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPoll < std::chrono::milliseconds(50)) return false;
        lastPoll = now;
        sheet->setProgressValue(0.0);
        return sheet->isCancelled();
    });
    bool ok = false;
    {
        // Whatever the script changes undoes as one step.
        UndoManager::Group group(mDocument->undoManager(), "Script");
        // The braces close the undo group when runFile returns. The sheet is closed and the window
        // reloaded only afterwards.
        ok = engine.runFile(path, error);
    }
    sheet->close();
    // Reloads after a failed run too, so any changes the script made before stopping are shown.
    reload();
    return ok;
}

void SoundController::runScriptAsking(const std::string& path)
{
    std::string error;
    std::vector<std::string> output;
    const bool ok = runScript(path, &error, &output);
    QString text;
    // Each output entry becomes one line of text.
    for (const std::string& line : output) text += QString::fromStdString(line) + '\n';
    // On failure, a modal warning carries the error, with any output as detailed text. On success,
    // the output is shown trimmed, and only if there is some, so a silent successful script shows
    // nothing.
    if (!ok) {
        QMessageBox alert(QMessageBox::Warning, tr("Script"),
                          tr("The script stopped: %1").arg(QString::fromStdString(error)), QMessageBox::Ok, this);
        alert.setAccessibleName(tr("Script error"));
        if (!text.isEmpty()) alert.setDetailedText(text);
        alert.exec();
    } else if (!text.isEmpty()) {
        QMessageBox alert(QMessageBox::Information, tr("Script"), tr("The script printed:"), QMessageBox::Ok, this);
        alert.setAccessibleName(tr("Script output"));
        alert.setInformativeText(text.trimmed());
        alert.exec();
    }
}

} // namespace aurovel
