/*
 * Keeps the application's document windows: mWindows in the order they were opened, and
 * mFrontOrder with the most recently activated first, updated on every focus change. The front
 * window taken from these is the one selection(), the markers panel and quit() work on. Files open
 * through openFile, and openFileAsking falls back to AssumedFormatDialog when a file cannot
 * describe its samples. Recovery, quitting and panel visibility go through message boxes and
 * ApplicationSettings. The constructor connects to qApp, so it needs the QApplication to exist.
 */
#include "app/AurovelApp.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "app/AssumedFormatDialog.h"
#include "app/InputLevelsWindow.h"
#include "app/MarkersWindow.h"
#include "app/PreferencesWindow.h"
#include "app/QtRunLoop.h"
#include "program/AudioBackendChoice.h"
#include "recovery/RecoverySession.h"
#include "app/SoundController.h"
#include "document/DocumentTypes.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"
#include "settings/ApplicationSettings.h"

namespace aurovel {

namespace {
// Set by the constructor and cleared by the destructor only while it still points to that object;
// instance() returns it.
AurovelApp* gInstance = nullptr;
} // namespace

AurovelApp::AurovelApp()
{
    gInstance = this;
    // Worker-thread notifications reach the GUI thread through Qt's event loop.
    RunLoop::setMain(std::make_unique<QtRunLoop>());
    installAudioBackendChoice();
    // Called only for its side effect of creating the standard settings.
    ApplicationSettings::standard();   // registers the defaults
    // However the application ends, the next start shows the panels as they are now.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { storePanels(); });
    // focusChanged also fires when focus moves into a sheet, an alert or a panel;
    // activeWindowChanged sorts these out.
    connect(qApp, &QApplication::focusChanged, this, [this] { activeWindowChanged(); });
}

void AurovelApp::activeWindowChanged()
{
    // Walks from the active window up through its parents. A sheet or alert parented to a document
    // window counts for that window, and a window with no SoundController ancestor leaves the
    // order unchanged.
    for (QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget()) {
        auto* controller = dynamic_cast<SoundController*>(w);
        if (!controller) continue;
        // Drops both the controller's old entry and the entries of deleted windows (null
        // QPointers), then puts it first, so each controller appears once.
        std::erase_if(mFrontOrder, [controller](const QPointer<SoundController>& p) { return !p || p == controller; });
        mFrontOrder.insert(mFrontOrder.begin(), controller);
        return;
    }
}

SoundController* AurovelApp::frontDocumentWindow() const
{
    // Hidden windows are passed over in both searches.
    for (const auto& window : mFrontOrder)
        if (window && window->isVisible()) return window.data();
    // Never activated yet (no window system focus): the newest open window.
    for (auto it = mWindows.rbegin(); it != mWindows.rend(); ++it)
        if (*it && (*it)->isVisible()) return it->data();
    return nullptr;
}

std::optional<SoundSelection> AurovelApp::selection() const
{
    if (SoundController* window = frontDocumentWindow()) return window->selection();
    return std::nullopt;
}

void AurovelApp::setSelection(const SoundSelection& selection)
{
    if (SoundController* window = frontDocumentWindow()) window->setSelection(selection);
}

AurovelApp::~AurovelApp()
{
    // Closing the windows moves the focus: nothing here follows it any more.
    disconnect(qApp, nullptr, this, nullptr);
    // QPointer has nulled the windows already deleted; the controllers have no Qt parent, so the
    // ones still alive are deleted here.
    for (const auto& window : mWindows)
        if (window) delete window.data();
    delete MarkersWindow::existing();
    delete PreferencesWindow::existing();
    // The check leaves gInstance alone if a newer instance has since replaced it.
    if (gInstance == this) gInstance = nullptr;
}

AurovelApp* AurovelApp::instance()
{
    return gInstance;
}

std::vector<SoundController*> AurovelApp::windows() const
{
    // Entries for deleted windows stay in mWindows but are left out of the result.
    std::vector<SoundController*> open;
    for (const auto& window : mWindows)
        if (window) open.push_back(window.data());
    return open;
}

SoundController* AurovelApp::addWindow(std::shared_ptr<SoundDocument> document)
{
    auto* controller = new SoundController(std::move(document));
    mWindows.emplace_back(controller);
    controller->show();
    return controller;
}

SoundController* AurovelApp::newDocument()
{
    return addWindow(std::make_shared<SoundDocument>());
}

int AurovelApp::offerRecovery(QWidget* parent)
{
    int opened = 0;
    // Each recoverable document gets its own modal box, in the order list() gives.
    for (const RecoverySession::Recoverable& found : RecoverySession::list()) {
        const QString name = QString::fromStdString(found.name);
        QMessageBox box(parent);
        box.setObjectName("recoveryQuestion");
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QObject::tr("Recover"));
        box.setAccessibleName(QObject::tr("Recover unsaved document"));
        QPushButton* recover = nullptr;
        QPushButton* discard = box.addButton(QObject::tr("&Discard"), QMessageBox::DestructiveRole);
        QPushButton* later = box.addButton(QObject::tr("&Not Now"), QMessageBox::RejectRole);
        // An empty problem means the document can be recovered. Otherwise only Discard and Not Now
        // are offered, with Not Now as the default.
        if (found.problem.empty()) {
            // found.written is read as seconds since the epoch.
            const QString when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(found.written)).toString(Qt::TextDate);
            box.setText(QObject::tr("Aurovel ended before \"%1\" was saved.").arg(name));
            box.setInformativeText(QObject::tr("Recover it as it was on %1 (%2 seconds long)?")
                                       .arg(when)
                                       .arg(found.seconds, 0, 'f', 1));
            recover = box.addButton(QObject::tr("&Recover"), QMessageBox::AcceptRole);
            recover->setAccessibleName(QObject::tr("Recover"));
            box.setDefaultButton(recover);
        } else {
            box.setText(QObject::tr("A document left unsaved when Aurovel ended cannot be recovered."));
            box.setInformativeText(QString::fromStdString(found.problem));
            box.setDefaultButton(later);
        }
        discard->setAccessibleName(QObject::tr("Discard"));
        later->setAccessibleName(QObject::tr("Not Now"));
        // Escape, like Not Now, keeps the session, so it is offered again at the next start.
        box.setEscapeButton(later);
        box.exec();
        if (box.clickedButton() == discard) {
            RecoverySession::discard(found.id);
        } else if (recover && box.clickedButton() == recover) {
            auto document = std::make_shared<SoundDocument>();
            std::string error;
            if (RecoverySession::recover(found.id, *document, &error)) {
                addWindow(std::move(document));
                // The session is discarded only after a successful recovery, so a failed attempt
                // keeps it for another try.
                RecoverySession::discard(found.id);
                ++opened;
            } else {
                QMessageBox::warning(parent, QObject::tr("Recover"),
                                     QObject::tr("\"%1\" could not be recovered: %2").arg(name, QString::fromStdString(error)));
            }
        }
    }
    return opened;
}

SoundController* AurovelApp::newMonoDocument()
{
    auto document = std::make_shared<SoundDocument>();
    document->setNumTracks(1);
    // Clearing the undo history and marking the document saved leaves no undo step for the track
    // change, and the document starts in the saved state.
    document->undoManager().removeAllActions();
    document->undoManager().markSaved();
    return addWindow(std::move(document));
}

void AurovelApp::showMarkersWindow()
{
    MarkersWindow* panel = MarkersWindow::markersWindow();
    // It lists the window the user was working in.
    if (SoundController* front = frontDocumentWindow()) panel->setMainWindow(front);
    panel->showPanel();
}

void AurovelApp::showPreferences()
{
    PreferencesWindow::preferencesWindow()->showPanel();
}

void AurovelApp::restorePanels()
{
    // The levels panel owns the software playthrough: made at start-up when the
    // playthrough is on, so that it runs whether or not the panel is shown.
    const ApplicationSettings& settings = ApplicationSettings::standard();
    // When the panel is shown, its controller already exists. Otherwise the controller is still
    // created without being shown, so that the software playthrough runs.
    if (settings.flag("inputLevelsWindowVisible")) InputLevelsWindow::inputLevelsController()->showWindow();
    else if (settings.flag("audio.playthrough.software")) InputLevelsWindow::inputLevelsController();
    // Uses the same front-window logic as showMarkersWindow, but show() instead of showPanel().
    if (ApplicationSettings::standard().flag("markersWindowVisible")) {
        MarkersWindow* panel = MarkersWindow::markersWindow();
        if (SoundController* front = frontDocumentWindow()) panel->setMainWindow(front);
        panel->show();
    }
}

void AurovelApp::storePanels()
{
    const MarkersWindow* panel = MarkersWindow::existing();
    // Stored as the integers 0 and 1; restorePanels reads them back through flag().
    ApplicationSettings::standard().store().setInteger("markersWindowVisible", panel && panel->isVisible() ? 1 : 0);
    const InputLevelsWindow* levels = InputLevelsWindow::existing();
    ApplicationSettings::standard().store().setInteger("inputLevelsWindowVisible", levels && levels->isVisible() ? 1 : 0);
    // Frames are saved only for panels that are visible.
    if (panel && panel->isVisible()) panel->saveFrame();
    if (const PreferencesWindow* preferences = PreferencesWindow::existing(); preferences && preferences->isVisible())
        preferences->saveFrame();
}

int AurovelApp::askToSave(SoundController* window)
{
    QMessageBox box(QMessageBox::Warning, QObject::tr("Quit"),
                    QObject::tr("Save the changes to \"%1\" before quitting?")
                        .arg(QString::fromStdString(window->document().displayName())),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window);
    box.setObjectName(QStringLiteral("quitQuestion"));
    box.setInformativeText(QObject::tr("Your changes will be lost if you don't save them."));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec();
}

bool AurovelApp::quit()
{
    // askToSave runs a nested event loop, so a second quit() during a question returns false
    // instead of starting over.
    if (mQuitting) return false;
    mQuitting = true;
    // The window in front first, then the others in the order they were opened.
    std::vector<SoundController*> open = windows();
    if (SoundController* front = frontDocumentWindow()) {
        const auto found = std::find(open.begin(), open.end(), front);
        // Rotating moves only the front window to the start and keeps the others in order: [A, B,
        // C] with C in front becomes [C, A, B].
        if (found != open.end()) std::rotate(open.begin(), found, found + 1);
    }
    // QPointer copies turn a window closed while a question is open into null instead of a
    // dangling pointer.
    std::vector<QPointer<SoundController>> asked(open.begin(), open.end());
    for (const QPointer<SoundController>& window : asked) {
        if (!window || !window->document().isDocumentEdited()) continue;
        window->raise();
        window->activateWindow();
        const int answer = askToSave(window);
        // The window was closed during its question, so the answer is ignored. Discard, like this,
        // simply goes on to the next window.
        if (!window) continue;
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !window->saveDocument())) {
            mQuitting = false;
            return false;
        }
    }
    // Panel visibility is recorded before the panels are closed below.
    storePanels();
    // Every question has been answered: the windows close without asking again.
    SoundController::setConfirmsClose(false);
    for (const QPointer<SoundController>& window : asked)
        if (window) window->close();
    if (MarkersWindow* panel = MarkersWindow::existing()) panel->close();
    if (PreferencesWindow* preferences = PreferencesWindow::existing()) preferences->close();
    if (InputLevelsWindow* levels = InputLevelsWindow::existing()) levels->close();
    QCoreApplication::quit();
    // Cleared on success too, so the guard holds only while the questions are being asked.
    mQuitting = false;
    return true;
}

SoundController* AurovelApp::openFile(const std::string& path, std::string* error, const OpenOptions& options)
{
    auto document = std::make_shared<SoundDocument>();
    std::string reason;
    if (!document->readFromFile(path, {}, &reason, options)) {
        Log::format("Cannot open %s: %s", path.c_str(), reason.c_str());
        // An empty reason is replaced, because callers treat an empty error as a user cancel and
        // would show nothing.
        if (error) *error = reason.empty() ? "the file could not be read" : reason;
        return nullptr;
    }
    auto* controller = new SoundController(std::move(document));
    mWindows.emplace_back(controller);
    controller->show();
    return controller;
}

SoundController* AurovelApp::openFileAsking(const std::string& path, std::string* error)
{
    if (SoundController* window = openFile(path, error)) return window;
    // The second attempt is made only for files that need an assumed format; for any other file
    // the first error stays.
    if (!SoundDocument::needsAssumedFormat(path)) return nullptr;
    // The question sits over the window the user works in.
    const auto format =
        AssumedFormatDialog::ask(QFileInfo(QString::fromStdString(path)).fileName(), QApplication::activeWindow());
    if (!format) {
        // An empty error tells the caller the user cancelled, so openDialog shows no alert.
        if (error) error->clear();
        return nullptr;
    }
    // If this second attempt fails, openFile sets error again.
    return openFile(path, error, {format});
}

QString AurovelApp::openFilter()
{
    QStringList patterns;
    for (const DocumentType& type : DocumentTypes::all())
        for (const char* ext : type.extensions) patterns << QStringLiteral("*.") + QString::fromLatin1(ext);
    return QObject::tr("Sound files (%1);;All files (*)").arg(patterns.join(' '));
}

QString AurovelApp::openFailureText(const QString& path, const std::string& error)
{
    return QObject::tr("\"%1\" could not be opened: %2").arg(path, QString::fromStdString(error));
}

bool AurovelApp::showsStartupAlerts(bool stderrIsTerminal, const QString& platformName)
{
    // The "offscreen" and "minimal" Qt platforms have no screen a person watches, so no alert is
    // shown on them.
    return !stderrIsTerminal && platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal");
}

void AurovelApp::useLogFromEnvironment()
{
    // Anything other than exactly "1" (unset, "0", "true") silences the log with an empty sink.
    if (qgetenv("AUROVEL_LOG") != "1") Log::setSink([](const std::string&) {});
}

void AurovelApp::openDialog()
{
    QWidget* parent = QApplication::activeWindow();
    const QStringList paths = QFileDialog::getOpenFileNames(parent, QObject::tr("Open"), QString(), openFilter());
    for (const QString& path : paths) {
        std::string error;
        // An empty error means the format question was cancelled, so no alert is shown.
        if (!openFileAsking(path.toStdString(), &error) && !error.empty()) {
            QMessageBox::warning(parent, QObject::tr("Open"), openFailureText(path, error));
        }
    }
}

} // namespace aurovel
