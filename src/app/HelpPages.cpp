/*
 * Finds the help folder and opens pages inside it. helpFolder() builds a list of candidates:
 * share/aurovel/help beside the executable, then the compile-time install and source paths. The
 * source path moves to the front when the executable lies in the build directory, and the first
 * candidate holding index.html wins. openHelpPage() resolves a relative page inside that folder
 * and passes its file URL to a replaceable opener, falling back to the desktop service.
 * effectHelpPages() lists the catalogue effects that have a page, each with a translated menu
 * title.
 */
#include "app/HelpPages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <map>

#include "filters/FilterCatalogue.h"

namespace aurovel {

namespace {

std::function<bool(const QUrl&)>& opener()
{
    // A function-local static, so the opener exists on first use. While it is empty, the desktop
    // service opens pages.
    static std::function<bool(const QUrl&)> instance;
    return instance;
}

bool holdsIndex(const QString& folder)
{
    // A folder counts only if index.html inside it is a regular file.
    return !folder.isEmpty() && QFileInfo(QDir(folder).filePath(QStringLiteral("index.html"))).isFile();
}

} // namespace

QString helpFolder()
{
    QStringList candidates;
    QString bin;
    // Without an application object the executable's folder is unknown, so bin stays empty and the
    // build-tree test below fails.
    if (QCoreApplication::instance()) {
        // Canonical, so the prefix comparison with the build directory holds across symbolic
        // links.
        bin = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
        candidates << QDir(bin).filePath(QStringLiteral("../share/aurovel/help"));
    }
#ifdef AUROVEL_INSTALLED_HELP_DIR
    candidates << QStringLiteral(AUROVEL_INSTALLED_HELP_DIR);
#endif
#ifdef AUROVEL_SOURCE_HELP_DIR
    // A program of the build tree shows the pages of its own sources, not those
    // of an older installation.
    bool inBuildTree = false;
#ifdef AUROVEL_BUILD_DIR
    const QString build = QDir(QStringLiteral(AUROVEL_BUILD_DIR)).canonicalPath();
    // Comparing against the build path plus a slash keeps a sibling folder such as "build2" from
    // matching "build".
    inBuildTree = !bin.isEmpty() && !build.isEmpty() && (bin == build || bin.startsWith(build + QLatin1Char('/')));
#endif
    if (inBuildTree) candidates.prepend(QStringLiteral(AUROVEL_SOURCE_HELP_DIR));
    else candidates << QStringLiteral(AUROVEL_SOURCE_HELP_DIR);
#endif
    for (const QString& folder : candidates) {
        // The result is canonical, so the prefix test in openHelpPage compares resolved paths on
        // both sides.
        if (holdsIndex(folder)) return QDir(folder).canonicalPath();
    }
    return {};
}

bool openHelpPage(const QString& page)
{
    const QString folder = helpFolder();
    // Absolute page paths are refused outright. Relative ones are checked after they are resolved.
    if (folder.isEmpty() || page.isEmpty() || QDir::isAbsolutePath(page)) return false;
    const QString path = QDir(folder).filePath(page);
    const QFileInfo file(path);
    if (!file.isFile()) return false;
    // The page must lie inside the help folder ("../" and links leading out are refused).
    const QString canonical = file.canonicalFilePath();
    // For example, "../other/index.html" resolves to a path outside the folder and fails here, as
    // does a link pointing out of it.
    if (!canonical.startsWith(folder + QLatin1Char('/'))) return false;
    const QUrl url = QUrl::fromLocalFile(canonical);
    // A replacement opener alone decides the result, and the desktop service is not tried.
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setHelpPageOpener(std::function<bool(const QUrl&)> replacement)
{
    // Moving in an empty function brings back the desktop service.
    opener() = std::move(replacement);
}

std::vector<EffectHelpPage> effectHelpPages()
{
    // The keys are class names. The titles are only marked for translation in the "HelpPages"
    // context and are translated when looked up below.
    static const std::map<std::string, const char*> titles{
        {"Normalize", QT_TRANSLATE_NOOP("HelpPages", "&Normalize")},
        {"LowPassFilter", QT_TRANSLATE_NOOP("HelpPages", "&Low Pass Filter")},
        {"HighPassFilter", QT_TRANSLATE_NOOP("HelpPages", "&High Pass Filter")},
        {"Eq3Band", QT_TRANSLATE_NOOP("HelpPages", "&3-Band Equaliser")},
        {"Eq10Band", QT_TRANSLATE_NOOP("HelpPages", "&10-Band Equaliser")},
        {"GraphicEqualizer", QT_TRANSLATE_NOOP("HelpPages", "Graphic &Equaliser")},
        {"Compressor", QT_TRANSLATE_NOOP("HelpPages", "&Compressor")},
        {"Expander", QT_TRANSLATE_NOOP("HelpPages", "E&xpander")},
        {"NoiseGate", QT_TRANSLATE_NOOP("HelpPages", "Noise &Gate")},
        {"NoiseReduction", QT_TRANSLATE_NOOP("HelpPages", "Noise Red&uction")},
        {"ClickRemoval", QT_TRANSLATE_NOOP("HelpPages", "Clic&k Removal")},
        {"DelayEcho", QT_TRANSLATE_NOOP("HelpPages", "&Delay")},
        {"Flanger", QT_TRANSLATE_NOOP("HelpPages", "&Flanger")},
        {"Chorus", QT_TRANSLATE_NOOP("HelpPages", "Ch&orus")},
        {"Reverb", QT_TRANSLATE_NOOP("HelpPages", "&Reverb")},
        {"PitchAndTempo", QT_TRANSLATE_NOOP("HelpPages", "&Pitch and Tempo")},
        {"LoudnessNormalize", QT_TRANSLATE_NOOP("HelpPages", "Loudness Nor&malize")},
        {"ChangeTempo", QT_TRANSLATE_NOOP("HelpPages", "Change &Tempo")},
        {"ChangePitch", QT_TRANSLATE_NOOP("HelpPages", "Change P&itch")},
    };
    std::vector<EffectHelpPage> pages;
    // Order follows the catalogue's descriptions. Effects with an empty helpPage are left out.
    for (const FilterDescription* description : FilterCatalogue::descriptions()) {
        if (description->helpPage.empty()) continue;
        const auto title = titles.find(description->className);
        pages.push_back({QString::fromStdString(description->className),
                         title != titles.end() ? QCoreApplication::translate("HelpPages", title->second)
                                               : QString::fromStdString(description->className),
                         QString::fromStdString(description->helpPage)});
    }
    return pages;
}

} // namespace aurovel
