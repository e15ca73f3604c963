#pragma once
// The Sound menu's two dialogs on the document window. ChangeSampleRateSheet
// relabels or resamples the sound with a new rate; AdjustPitchSheet resamples
// it to a new duration at its own rate. Their arithmetic is the core's
// (dialogs/ChangeSampleRate, dialogs/AdjustPitch); OK with a refused value
// says why and keeps the dialog open.
#include <functional>
#include <memory>

#include "app/Sheets.h"
#include "dialogs/AdjustPitch.h"
#include "dialogs/ChangeSampleRate.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace aurovel {

class ProgressSheet;

// What the sheets need of their window while they work.
struct SheetWork {
    std::function<std::unique_ptr<ProgressSheet>(const std::string& title)> makeProgressSheet;
    // Runs after OK's work (true when the document changed) or after Cancel.
    std::function<void(bool changed, const std::string& error)> finished;
};

class ChangeSampleRateSheet : public DocumentSheet {
public:
    ChangeSampleRateSheet(std::shared_ptr<SoundDocument> document, QWidget* window, SheetWork work);

    const ChangeSampleRate& model() const { return mModel; }
    QLineEdit* newRateField() const { return mNewRate; }
    QLineEdit* newTimeField() const { return mNewTime; }
    QComboBox* timeUnitsPopUp() const { return mUnits; }
    QCheckBox* resampleButton() const { return mResample; }
    QLabel* refusalLabel() const { return mRefusal; }
    // The units pop-up starts on `units` (a ruler units code).
    void setUnits(int units);

    void completeAction() override;
    void cancelSheet() override;

protected:
    void windowDidLoad() override;

private:
    void refresh(bool rateField, bool timeField);

    ChangeSampleRate mModel;
    SheetWork mWork;
    std::shared_ptr<SoundDocument> mDocument;
    QLineEdit* mNewRate;
    QLabel* mOldRate;
    QLineEdit* mNewTime;
    QLabel* mOldTime;
    QComboBox* mUnits;
    QLabel* mNewSize;
    QLabel* mOldSize;
    QCheckBox* mResample;
    QLabel* mRefusal;
};

class AdjustPitchSheet : public DocumentSheet {
public:
    AdjustPitchSheet(std::shared_ptr<SoundDocument> document, QWidget* window, SheetWork work);

    const AdjustPitch& model() const { return mModel; }
    QLineEdit* pitchField() const { return mPitch; }
    QLineEdit* newTimeField() const { return mNewTime; }
    QComboBox* timeUnitsPopUp() const { return mUnits; }
    QLabel* refusalLabel() const { return mRefusal; }
    void setUnits(int units);

    void completeAction() override;
    void cancelSheet() override;

protected:
    void windowDidLoad() override;

private:
    void refresh(bool pitchField, bool timeField);

    AdjustPitch mModel;
    SheetWork mWork;
    std::shared_ptr<SoundDocument> mDocument;
    QLineEdit* mPitch;
    QLineEdit* mNewTime;
    QLabel* mOldTime;
    QComboBox* mUnits;
    QLabel* mRefusal;
};

} // namespace aurovel
