#pragma once
// Paste Special: the levels, in decibels, of the audio already there and of the
// pasted audio, and whether the paste keeps its own length or goes into the
// selection. OK with a level that is not a number of decibels from -144 to 48
// keeps the dialog open; the mix itself runs after the dialog has closed.
#include <functional>

#include "app/Sheets.h"
#include "dialogs/MixPaste.h"

class QButtonGroup;
class QLabel;
class QLineEdit;

namespace aurovel {

class MixPasteDialog : public Sheet {
public:
    explicit MixPasteDialog(QWidget* window);

    QLineEdit* existingField() const { return mExistingField; }
    QLineEdit* pasteboardField() const { return mPasteboardField; }
    QButtonGroup* selectionRadio() const { return mSelectionRadio; }
    QLabel* errorLabel() const { return mError; }
    // The choices read by OK.
    const MixPaste::Options& options() const { return mOptions; }

    // `ended` runs once the dialog is gone, with the dialog and 1 (OK) or 0.
    void ask(std::function<void(MixPasteDialog&, int)> ended = {});
    void okSheet() override;

private:
    QLineEdit* mExistingField;
    QLineEdit* mPasteboardField;
    QButtonGroup* mSelectionRadio;
    QLabel* mError;
    MixPaste::Options mOptions;
};

} // namespace aurovel
