#pragma once
// A time entry for the dialogs: a text field and a units pop-up (time,
// seconds, samples). Reading time() reads the text as it stands, so a value
// typed and confirmed with Return without leaving the field counts.
#include <QWidget>

#include "dialogs/TimeFieldModel.h"

class QComboBox;
class QLineEdit;

namespace aurovel {

class TimeField : public QWidget {
public:
    // `name` is the accessible name of the text field ("Duration", "Start", ...);
    // the pop-up is "<name> units".
    explicit TimeField(const QString& name, QWidget* parent = nullptr);

    // Seconds, or -1 when the text does not read as a time.
    double time() const;
    void setTime(double seconds);
    int units() const { return mModel.units(); }
    void setUnits(int units);
    void setSampleRate(double rate);
    void setEnabled(bool enabled);

    QLineEdit* lineEdit() const { return mEdit; }
    QComboBox* unitsPopUp() const { return mUnits; }

private:
    void unitsChanged(int item);
    void showText();

    mutable TimeFieldModel mModel;
    QLineEdit* mEdit;
    QComboBox* mUnits;
};

} // namespace aurovel
