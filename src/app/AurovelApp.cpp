#include "app/AurovelApp.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app/AssumedFormatDialog.h"
#include "app/QtRunLoop.h"
#include "program/AudioBackendChoice.h"
#include "app/SoundController.h"
#include "document/DocumentTypes.h"
#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "settings/ApplicationSettings.h"

namespace aurovel {

namespace {
AurovelApp* gInstance = nullptr;
} // namespace

AurovelApp::AurovelApp()
{
    gInstance = this;
    // Worker-thread notifications reach the GUI thread through Qt's event loop.
    RunLoop::setMain(std::make_unique<QtRunLoop>());
    installAudioBackendChoice();
    ApplicationSettings::standard();   // registers the defaults
}

AurovelApp::~AurovelApp()
{
    for (const auto& window : mWindows)
        if (window) delete window.data();
    if (gInstance == this) gInstance = nullptr;
}

AurovelApp* AurovelApp::instance()
{
    return gInstance;
}

std::vector<SoundController*> AurovelApp::windows() const
{
    std::vector<SoundController*> open;
    for (const auto& window : mWindows)
        if (window) open.push_back(window.data());
    return open;
}

SoundController* AurovelApp::newDocument()
{
    auto* controller = new SoundController(std::make_shared<SoundDocument>());
    mWindows.emplace_back(controller);
    controller->show();
    return controller;
}

SoundController* AurovelApp::openFile(const std::string& path, std::string* error, const OpenOptions& options)
{
    auto document = std::make_shared<SoundDocument>();
    std::string reason;
    if (!document->readFromFile(path, {}, &reason, options)) {
        Log::format("Cannot open %s: %s", path.c_str(), reason.c_str());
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
    if (!SoundDocument::needsAssumedFormat(path)) return nullptr;
    // The question sits over the window the user works in.
    const auto format =
        AssumedFormatDialog::ask(QFileInfo(QString::fromStdString(path)).fileName(), QApplication::activeWindow());
    if (!format) {
        if (error) error->clear();
        return nullptr;
    }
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
    return !stderrIsTerminal && platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal");
}

void AurovelApp::useLogFromEnvironment()
{
    if (qgetenv("AUROVEL_LOG") != "1") Log::setSink([](const std::string&) {});
}

void AurovelApp::openDialog()
{
    QWidget* parent = QApplication::activeWindow();
    const QStringList paths = QFileDialog::getOpenFileNames(parent, QObject::tr("Open"), QString(), openFilter());
    for (const QString& path : paths) {
        std::string error;
        if (!openFileAsking(path.toStdString(), &error) && !error.empty()) {
            QMessageBox::warning(parent, QObject::tr("Open"), openFailureText(path, error));
        }
    }
}

} // namespace aurovel
