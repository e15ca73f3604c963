// The Help menu: the index of the help pages and each effect's page.
#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include "app/HelpPages.h"
#include "app/SoundController.h"

namespace aurovel {

namespace {

// Opens the page through openHelpPage and warns only when that fails; an empty helpFolder() gets
// the not-installed message, otherwise the alert names the page that would not open.
void showPage(QWidget* window, const QString& page)
{
    if (openHelpPage(page)) return;
    const QString folder = helpFolder();
    QMessageBox::warning(window, QObject::tr("Aurovel Help"),
                         folder.isEmpty()
                             ? QObject::tr("The help pages are not installed.")
                             : QObject::tr("The help page \"%1\" could not be opened.").arg(page));
}

} // namespace

void SoundController::buildHelpMenu(QMenu* menu)
{
    QAction* index = menu->addAction(tr("Aurovel &Help"));
    index->setObjectName(QStringLiteral("help.index"));
    connect(index, &QAction::triggered, this, [this] { showPage(this, QStringLiteral("index.html")); });

    QMenu* effects = menu->addMenu(tr("&Effects"));
    effects->setObjectName(QStringLiteral("help.effects"));
    for (const EffectHelpPage& page : effectHelpPages()) {
        QAction* item = effects->addAction(page.title);
        // Each item is named after its effect's class, so a page whose className is "Reverb" gives
        // the item "help.effect.Reverb".
        item->setObjectName(QStringLiteral("help.effect.") + page.className);
        // Copied into a QString captured by value, so each item's handler keeps its own page after
        // the loop moves on.
        const QString path = page.page;
        connect(item, &QAction::triggered, this, [this, path] { showPage(this, path); });
    }
}

} // namespace aurovel
