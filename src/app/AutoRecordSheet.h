#pragma once
// Automated Recording: when the document's next recording starts (when the
// record command is given, at a clock time, or when the input rises above a
// level), whether it pauses during silences, and when it stops (when told, after
// a total length, at a clock time, or after a silence). Settings can be kept as
// presets. OK gives the document the settings and schedules its timed start and
// stop; a field that does not read stays open with its text selected and the
// reason shown, and changes nothing.
#include <memory>

#include "app/Sheets.h"
#include "dialogs/AutoRecordForm.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace aurovel {

class AutoRecord;

class AutoRecordSheet : public DocumentSheet {
public:
    AutoRecordSheet(std::shared_ptr<SoundDocument> document, QWidget* window);
    static constexpr const char* kHelpPage = "reference/audio_autoRecord.html";

    QButtonGroup* startMatrix() const { return mStartMatrix; }
    QButtonGroup* pauseMatrix() const { return mPauseMatrix; }
    QButtonGroup* stopMatrix() const { return mStopMatrix; }
    QLineEdit* field(AutoRecordForm::Field field) const;
    QComboBox* stopTotalTimePopUp() const { return mStopTotalTimePopUp; }
    QComboBox* presetPopUp() const { return mPresetPopUp; }
    QPushButton* savePresetButton() const { return mSavePresetButton; }
    QLabel* messageLabel() const { return mMessage; }
    const AutoRecord& settings() const { return *mAutoRec; }

    AutoRecordFields fieldsFromControls() const;
    void updateControls();
    // Loads a preset of the "Automated Recording" folder into the controls;
    // false (with the reason shown) when it cannot be read.
    bool loadPresetWithName(const std::string& name);
    // Writes the controls' settings as preset `name` and makes it the current one.
    bool savePresetWithName(const std::string& name);

    void completeAction() override;

protected:
    void windowDidLoad() override;

private:
    QLineEdit* addField(AutoRecordForm::Field field, const QString& accessibleName, QButtonGroup* matrix, int row);
    void refreshPresets(const std::string& select);
    void showMessage(const QString& text);
    void askPresetName();

    std::shared_ptr<AutoRecord> mAutoRec;
    QButtonGroup* mStartMatrix;
    QButtonGroup* mPauseMatrix;
    QButtonGroup* mStopMatrix;
    QLineEdit* mFields[AutoRecordForm::kStopSeconds + 1] = {};
    QComboBox* mStopTotalTimePopUp;
    QComboBox* mPresetPopUp;
    QPushButton* mSavePresetButton;
    QLabel* mMessage;
    int mShownUnits = 1;
    bool mFilling = false;
};

} // namespace aurovel
