#pragma once
// The help pages: HTML files installed in share/aurovel/help (or, when the
// editor runs from its build tree, the source tree's data/help), opened in the
// desktop's browser. Page paths are relative to the help folder
// ("reference/filter_normalize.html", "index.html").
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

namespace aurovel {

// The folder of the help pages: the installed one beside the program
// (<prefix>/share/aurovel/help), else the source tree's data/help; empty when
// neither holds an index page.
QString helpFolder();

// Opens `page` of the help folder in the browser. False (nothing opened) when
// the page does not exist or its path leaves the help folder.
bool openHelpPage(const QString& page);

// Replaces the browser (tests); an empty function restores it.
void setHelpPageOpener(std::function<bool(const QUrl&)> opener);

struct EffectHelpPage {
    QString className;   // "Normalize"
    QString title;       // menu title with its mnemonic, "&Normalize"
    QString page;        // "reference/filter_normalize.html"
};

// Every effect of the catalogue that has a help page, in menu order.
std::vector<EffectHelpPage> effectHelpPages();

} // namespace aurovel
