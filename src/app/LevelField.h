#pragma once
// The level control of the effect dialogs: one level in decibels shown in a
// decibel field, a percent field (with the linear factor beside it) and a
// slider, kept together by LevelsField.
// Typing in either field (Return or leaving it) or moving the slider changes the
// level and emits levelChanged once; setLevel() shows a level without a signal.
#include <QWidget>

#include "filters/LevelsField.h"

class QLabel;
class QLineEdit;
class QSlider;

namespace aurovel {

class LevelField : public QWidget, private LevelsField::Display {
    Q_OBJECT
public:
    // `name` is the accessible name of the group ("Gain"); the parts add "(dB)",
    // "(%)" and "slider" to it.
    LevelField(const QString& name, double minimum, double maximum, QWidget* parent = nullptr);

    void setLevel(double decibels);
    double level() const { return mModel.doubleValue(); }
    QLineEdit* decibelField() const { return mDecibels; }
    QLineEdit* percentField() const { return mPercent; }
    QSlider* slider() const { return mSlider; }
    // The level as a linear factor ("×0.501"), shown beside the percentage.
    QLabel* factorLabel() const { return mFactor; }

signals:
    void levelChanged(double decibels);

private:
    void showDecibels(double decibels) override;
    void showPercent(double percent) override;
    void showSliderValue(double decibels) override;
    void decibelsEdited();
    void percentEdited();

    LevelsField mModel;
    double mMinimum;
    double mMaximum;
    QLineEdit* mDecibels;
    QLineEdit* mPercent;
    QLabel* mFactor;
    QSlider* mSlider;
};

} // namespace aurovel
