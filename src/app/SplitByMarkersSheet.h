#pragma once
// Split by Markers: asks for a folder and whether to number the file names,
// then writes the sections between markers there as AIFF files, never over an
// existing file. A folder that cannot take the files keeps the sheet open.
#include <memory>

#include "app/Sheets.h"
#include "dialogs/SplitByMarkersModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace aurovel {

class SplitByMarkersSheet : public DocumentSheet {
public:
    SplitByMarkersSheet(std::shared_ptr<SoundDocument> document, QWidget* window);

    QLineEdit* folderField() const { return mFolderField; }
    QPushButton* changeFolderButton() const { return mChangeFolderButton; }
    QCheckBox* addPrefixButton() const { return mAddPrefixButton; }
    QLabel* errorLabel() const { return mError; }
    // The files the last split wrote.
    const std::vector<std::string>& written() const { return mWritten; }

    void changeFolder();
    void completeAction() override;

protected:
    void windowDidLoad() override;

private:
    SplitByMarkersModel mModel;
    QLineEdit* mFolderField;
    QPushButton* mChangeFolderButton;
    QCheckBox* mAddPrefixButton;
    QLabel* mError;
    std::vector<std::string> mWritten;
};

} // namespace aurovel
