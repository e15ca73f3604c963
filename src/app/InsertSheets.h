#pragma once
// The Insert menu's dialogs: silence, noise, a tone and an FM tone. Each is a
// window-modal dialog on the document window that opens with the values used
// last (the selection's length as the duration when there is a range), checks
// what is typed before it closes (a message under the fields says what is wrong
// and the dialog stays open), stores the values it closes with, OK and Cancel
// alike, and answers with request() the insertion OK asked for. The window's
// end handler performs it (dialogs/InsertAudio).
#include <QString>
#include <functional>

#include "app/Sheets.h"
#include "dialogs/InsertAudio.h"
#include "dialogs/InsertSettings.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace aurovel {

class TimeField;

// A level in dB typed in a field, with a slider from -120 to 0 dB that follows
// the field and moves it.
class LevelControl : public QWidget {
public:
    LevelControl(const QString& name, QWidget* parent);
    QLineEdit* field() const { return mField; }
    QSlider* slider() const { return mSlider; }
    void setLevel(double decibels);
    // The typed level when it is a finite number.
    std::optional<double> level() const;

private:
    QLineEdit* mField;
    QSlider* mSlider;
};

// Shared by the four: the error line, checking the values before OK ends the
// sheet, and what the end handler gets.
class InsertSheetBase {
public:
    virtual ~InsertSheetBase() = default;
    // The insertion the typed values ask for; `error` says what is wrong when
    // a value is not usable (the duration may be -1: no insertion).
    virtual InsertAudio request(std::string* error) const = 0;
    QLabel* errorLabel() const { return mError; }

protected:
    void makeErrorLabel(Sheet* sheet);
    // Shows the message, or hides the line when it is empty.
    void showError(const std::string& message);
    // True when OK may end the sheet: a duration of 0 or more and usable values.
    bool checkBeforeOK(double rate);

private:
    QLabel* mError = nullptr;
};

class InsertSilenceSheet : public BasicSheet, public InsertSheetBase {
public:
    InsertSilenceSheet(WaveformView* view, QWidget* window);
    InsertAudio request(std::string* error) const override;
    void okSheet() override;
    void endSheetWithReturnCode(int code) override;

protected:
    void windowDidLoad() override;
};

class InsertNoiseSheet : public BasicSheet, public InsertSheetBase {
public:
    InsertNoiseSheet(WaveformView* view, QWidget* window);
    LevelControl* amplitudeControl() const { return mAmplitude; }
    double amplitude() const;
    InsertAudio request(std::string* error) const override;
    void okSheet() override;
    void endSheetWithReturnCode(int code) override;

protected:
    void windowDidLoad() override;

private:
    LevelControl* mAmplitude;
};

// The tone and FM dialogs: a time field of their own against the document's
// rate and the window's ruler units.
class InsertGeneratorDialog : public Sheet, public InsertSheetBase {
public:
    // `selectionLength` in seconds (0 for a cursor).
    InsertGeneratorDialog(const QString& title, double rate, int units, double selectionLength, QWidget* window);
    TimeField* timeField() const { return mTimeField; }
    LevelControl* amplitudeControl() const { return mAmplitude; }
    double rate() const { return mRate; }
    void okSheet() override;
    void endSheetWithReturnCode(int code) override;
    // Shows the dialog; `ended` runs with the dialog and the return code.
    void ask(std::function<void(InsertGeneratorDialog&, int)> ended);

protected:
    // Stores what the fields hold (each value only when usable).
    virtual void storeValues() const;
    void windowDidLoad() override;
    // A frequency field for the form.
    static QLineEdit* makeFrequencyField(const QString& name, double hertz, QWidget* parent);
    static std::optional<double> fieldValue(const QLineEdit* field);

    InsertSettings mSettings;

private:
    double mRate;
    int mUnits;
    double mDuration;
    TimeField* mTimeField;
    LevelControl* mAmplitude;
};

class InsertToneDialog : public InsertGeneratorDialog {
public:
    InsertToneDialog(double rate, int units, double selectionLength, QWidget* window);
    QLineEdit* frequencyField() const { return mFrequency; }
    QButtonGroup* waveShapeRadio() const { return mWaveShape; }
    QPushButton* keyboardButton() const { return mKeyboardButton; }
    InsertAudio request(std::string* error) const override;
    // Opens the piano keyboard on this dialog; a key chosen with OK fills the frequency.
    void showKeyboardSheet();

protected:
    void storeValues() const override;

private:
    QLineEdit* mFrequency;
    QButtonGroup* mWaveShape;
    QPushButton* mKeyboardButton;
};

class InsertFMDialog : public InsertGeneratorDialog {
public:
    InsertFMDialog(double rate, int units, double selectionLength, QWidget* window);
    QLineEdit* carrierField() const { return mCarrier; }
    QLineEdit* modulationField() const { return mModulation; }
    QLineEdit* deviationField() const { return mDeviation; }
    InsertAudio request(std::string* error) const override;

protected:
    void storeValues() const override;

private:
    QLineEdit* mCarrier;
    QLineEdit* mModulation;
    QLineEdit* mDeviation;
};

} // namespace aurovel
