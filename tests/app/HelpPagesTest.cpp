// The help pages: every page the catalogue names exists, states every setting of
// its effect as the effect declares it, and opens from the Help menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTextDocumentFragment>

#include "app/AurovelApp.h"
#include "app/HelpPages.h"
#include "app/SoundController.h"
#include "filters/FilterCatalogue.h"

using namespace aurovel;

namespace {

// Resolves `page` against helpFolder() and decodes it as UTF-8. A page that cannot be opened comes
// back as an empty string, so callers treat isEmpty() as "missing". An existing but empty file
// reads the same way.
QString readPage(const QString& page)
{
    QFile file(QDir(helpFolder()).filePath(page));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// The page's text as a reader sees it (entities decoded, tags gone).
QString plainText(const QString& html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

// While one of these lives, every help page that would be opened is recorded in `urls` instead,
// and the opener reports success. The lambda captures `this`, so the object must stay where it was
// built. The destructor clears the opener so no later test pushes into a destroyed vector.
struct OpenedPages {
    OpenedPages()
    {
        setHelpPageOpener([this](const QUrl& url) {
            urls.push_back(url);
            return true;
        });
    }
    ~OpenedPages() { setHelpPageOpener({}); }
    std::vector<QUrl> urls;
};

} // namespace

// Each catalogue entry that names a help page must have that page under reference/, linked from
// the index by its exact href. Every parameter needs a table row that names it in <code> and gives
// its range and built-in default, plus its script key and script default when it has one.
TEST(HelpPages, EveryPageOfTheCatalogueStatesEverySettingAsDeclared)
{
    ASSERT_FALSE(helpFolder().isEmpty());
    // The index is turned into plain text only to prove it has content; the href check below reads
    // the raw HTML again, because plainText drops attributes.
    const QString index = plainText(readPage("index.html"));
    ASSERT_FALSE(index.isEmpty());
    int pages = 0;
    for (const FilterDescription* description : FilterCatalogue::descriptions()) {
        // Entries without a help page are skipped and are not counted toward the total checked at
        // the end.
        if (description->helpPage.empty()) continue;
        ++pages;
        const QString page = QString::fromStdString(description->helpPage);
        EXPECT_TRUE(page.startsWith("reference/")) << description->className;
        const QString html = readPage(page);
        ASSERT_FALSE(html.isEmpty()) << "missing " << page.toStdString();
        EXPECT_TRUE(readPage("index.html").contains("href=\"" + page + "\"")) << page.toStdString();
        const QString text = plainText(html);
        for (const ParameterDeclaration& parameter : description->parameters) {
            const std::string what = description->className + "." + parameter.name;
            // One row per setting: its name, its script key, its range and its default.
            const QString name = QString::fromStdString(parameter.name);
            const QString range = QString::fromStdString(parameter.rangeDescription());
            const QString builtIn = QString::fromStdString(parameter.builtInValue().description());
            bool found = false;
            // Splitting on "<tr>" gives one piece per row start, plus whatever precedes the first
            // row. Each piece is rewrapped as a table so fromHtml parses it as a row, which
            // decodes entities before the range and default are compared. Every matching row is
            // checked, not only the first.
            for (const QString& row : html.split("<tr>")) {
                const QString rowText = plainText("<table><tr>" + row + "</table>");
                // The match uses the raw HTML with the <code> tags, so a name that appears only in
                // prose or in another cell style does not count as its row.
                if (!row.contains("<code>" + name + "</code>")) continue;
                found = true;
                EXPECT_TRUE(rowText.contains(range)) << what << ": the range should read \"" << range.toStdString() << "\"";
                EXPECT_TRUE(rowText.contains(builtIn)) << what << ": the default should read " << builtIn.toStdString();
                if (!parameter.scriptKey.empty()) {
                    EXPECT_TRUE(row.contains("<code>" + QString::fromStdString(parameter.scriptKey) + "</code>")) << what;
                    EXPECT_TRUE(rowText.contains(QString::fromStdString(parameter.scriptDefaultValue().description())))
                        << what;
                }
            }
            EXPECT_TRUE(found) << what << " has no row on " << page.toStdString();
        }
        // Each page's visible text must include the word "Example" somewhere.
        EXPECT_TRUE(text.contains("Example")) << page.toStdString();
    }
    // The count is fixed, so adding or removing an effect's page means updating this number.
    EXPECT_EQ(pages, 19);
}

// An existing page inside the folder reaches the opener as a local-file URL for its full path. A
// nonexistent file, an empty name, a path climbing out with "..", an absolute path and a directory
// are each refused with false. The count staying at 1 shows that none of them reached the opener.
TEST(HelpPages, OpensOnlyPagesInsideTheHelpFolder)
{
    OpenedPages opened;
    EXPECT_TRUE(openHelpPage("reference/filter_reverb.html"));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_TRUE(opened.urls[0].isLocalFile());
    EXPECT_EQ(opened.urls[0].toLocalFile(), QDir(helpFolder()).filePath("reference/filter_reverb.html"));
    for (const char* page : {"reference/filter_missing.html", "", "../index.html", "/etc/passwd", "reference"}) {
        EXPECT_FALSE(openHelpPage(page)) << page;
    }
    EXPECT_EQ(opened.urls.size(), 1u);
}

TEST(HelpPages, TheHelpMenuOpensTheIndexAndEachEffectsPage)
{
    OpenedPages opened;
    // A fresh document window is built so its menus can be found by object name.
    SoundController* window = AurovelApp::instance()->newDocument();
    ASSERT_NE(window, nullptr);
    QAction* index = window->findChild<QAction*>("help.index");
    ASSERT_NE(index, nullptr);
    // The ampersand marks the keyboard mnemonic of the menu item.
    EXPECT_EQ(index->text(), QString("Aurovel &Help"));
    index->trigger();
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_TRUE(opened.urls.back().toLocalFile().endsWith("/index.html"));

    QMenu* effects = window->findChild<QMenu*>("help.effects");
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(effects->title(), QString("&Effects"));
    // The Effects submenu must list exactly the entries of effectHelpPages(), in the same order
    // and with the same titles. Triggering each entry must open its own page.
    const auto pages = effectHelpPages();
    ASSERT_EQ(effects->actions().size(), static_cast<qsizetype>(pages.size()));
    QStringList mnemonics;
    for (size_t i = 0; i < pages.size(); ++i) {
        QAction* item = effects->actions()[static_cast<qsizetype>(i)];
        EXPECT_EQ(item->text(), pages[i].title);
        // Each title needs an '&'. The letter after it, lowercased so "R" and "r" collide, is its
        // mnemonic; for a title "&Reverb" that is "r".
        const qsizetype amp = item->text().indexOf('&');
        ASSERT_GE(amp, 0) << item->text().toStdString();
        mnemonics << item->text().mid(amp + 1, 1).toLower();
        item->trigger();
        EXPECT_TRUE(opened.urls.back().toLocalFile().endsWith("/" + pages[i].page)) << pages[i].page.toStdString();
    }
    // After duplicates are removed the list must still have one letter per page, so no two effects
    // share a mnemonic.
    mnemonics.removeDuplicates();
    EXPECT_EQ(mnemonics.size(), static_cast<qsizetype>(pages.size()));
    // One URL from the index item plus one per effect item.
    EXPECT_EQ(opened.urls.size(), 1u + pages.size());
    window->close();
    // Lets the close take effect before the next test builds its own window.
    QApplication::processEvents();
}
