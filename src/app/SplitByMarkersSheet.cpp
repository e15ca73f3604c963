/*
 * Builds the Split by Markers sheet: a folder field with a Change... button, a numbering check box
 * and a hidden error label, all laid out in the DocumentSheet form. SplitByMarkersModel holds the
 * settings, starting from the application settings. windowDidLoad copies the model into the
 * controls. The check box writes to the model on every toggle, while the folder text is read only
 * when OK is pressed. completeAction runs the split and either ends the sheet or shows why it
 * failed, leaving the sheet open.
 */
#include "app/SplitByMarkersSheet.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "document/SoundDocument.h"
#include "settings/ApplicationSettings.h"

namespace aurovel {

SplitByMarkersSheet::SplitByMarkersSheet(std::shared_ptr<SoundDocument> document, QWidget* window)
    : DocumentSheet(tr("Split by Markers"), document, window), mModel(*document, ApplicationSettings::standard())
{
    auto* intro = new QLabel(tr("Each section between markers is saved as its own AIFF file."), this);
    intro->setWordWrap(true);
    form()->addRow(intro);
    mFolderField = new QLineEdit(this);
    mFolderField->setAccessibleName(tr("Folder"));
    // The field is made at least 40 'x' characters wide.
    mFolderField->setMinimumWidth(mFolderField->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
    mChangeFolderButton = new QPushButton(tr("C&hange..."), this);
    mChangeFolderButton->setAccessibleName(tr("Change folder"));
    // This keeps Change... from becoming the dialog's default button, which would take Return away
    // from OK.
    mChangeFolderButton->setAutoDefault(false);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(mFolderField, 1);
    folderRow->addWidget(mChangeFolderButton);
    auto* folderLabel = new QLabel(tr("&Folder:"), this);
    folderLabel->setBuddy(mFolderField);
    form()->addRow(folderLabel, folderRow);
    mAddPrefixButton = new QCheckBox(tr("&Number the files (01, 02, ...)"), this);
    mAddPrefixButton->setAccessibleName(tr("Number the files"));
    form()->addRow(QString(), mAddPrefixButton);
    mError = new QLabel(this);
    mError->setAccessibleName(tr("Problem"));
    mError->setWordWrap(true);
    mError->hide();
    form()->addRow(mError);

    connect(mChangeFolderButton, &QPushButton::clicked, this, [this] { changeFolder(); });
    connect(mAddPrefixButton, &QCheckBox::toggled, this, [this](bool on) { mModel.setAddPrefix(on); });
    setTabOrder(mFolderField, mChangeFolderButton);
    setTabOrder(mChangeFolderButton, mAddPrefixButton);
}

void SplitByMarkersSheet::windowDidLoad()
{
    {
        // Signals are blocked so the initial state does not echo back into setAddPrefix through
        // toggled.
        const QSignalBlocker block(mAddPrefixButton);
        mAddPrefixButton->setChecked(mModel.addPrefix());
    }
    mFolderField->setText(QString::fromStdString(mModel.folder()));
    mFolderField->setFocus();
}

void SplitByMarkersSheet::changeFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose a Folder"), mFolderField->text(),
                                                             QFileDialog::ShowDirsOnly);
    // An empty answer means the folder dialog was cancelled, so the typed folder is kept.
    if (!folder.isEmpty()) mFolderField->setText(folder);
    // The sheet is brought back to the front after the file dialog closes.
    raise();
    activateWindow();
}

void SplitByMarkersSheet::completeAction()
{
    // The folder is taken from the field only now, so text typed by hand counts.
    mModel.setFolder(mFolderField->text().toStdString());
    std::string error;
    // The split fills mWritten. On failure, the list may still hold the files written before the
    // error.
    if (!mModel.split(mWritten, nullptr, &error)) {
        QString text = QString::fromStdString(error);
        // The error gains a note when some files were already written, so the user knows they were
        // not removed.
        if (!mWritten.empty()) text += QLatin1Char('\n') + tr("The files written are kept.");
        mError->setText(text);
        mError->show();
        mFolderField->setFocus();
        return;
    }
    // Return code 1 closes the sheet as accepted.
    endSheetWithReturnCode(1);
}

} // namespace aurovel
