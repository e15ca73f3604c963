/*
 * Builds the level control: a decibel field, a percent field with a factor label, and a slider,
 * all driven by one LevelsField model for which this widget is the display. User input from either
 * field or the slider goes to the model through takeDecibelValueFrom. The model calls back
 * showDecibels, showPercent and showSliderValue to refresh the parts, and its action emits
 * levelChanged. Typed text is parsed by LevelFieldText against the minimum and maximum given at
 * construction. The slider counts tenths of a decibel, so its integer range is the dB range times
 * ten.
 */
#include "app/LevelField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <cmath>

#include "dialogs/LevelFieldText.h"

namespace aurovel {

namespace {
// The slider moves in tenths of a decibel.
constexpr double kSliderScale = 10.0;
} // namespace

LevelField::LevelField(const QString& name, double minimum, double maximum, QWidget* parent)
    : QWidget(parent), mMinimum(minimum), mMaximum(maximum)
{
    setAccessibleName(name);
    mDecibels = new QLineEdit(this);
    mDecibels->setAccessibleName(tr("%1 (dB)").arg(name));
    mPercent = new QLineEdit(this);
    mPercent->setAccessibleName(tr("%1 (%)").arg(name));
    mFactor = new QLabel(this);
    mFactor->setAccessibleName(tr("%1 (factor)").arg(name));
    // Sized for a long factor text, so the row does not shift as the factor's length changes.
    mFactor->setMinimumWidth(mFactor->fontMetrics().horizontalAdvance(QStringLiteral("×0.000001")));
    mSlider = new QSlider(Qt::Horizontal, this);
    mSlider->setAccessibleName(tr("%1 slider").arg(name));
    // A range of -120 to 12 dB becomes -1200 to 120; an arrow step is 1 dB (10 units) and a page
    // step is 6 dB (60 units).
    mSlider->setRange(static_cast<int>(std::lround(minimum * kSliderScale)),
                      static_cast<int>(std::lround(maximum * kSliderScale)));
    mSlider->setSingleStep(static_cast<int>(kSliderScale));
    mSlider->setPageStep(static_cast<int>(6 * kSliderScale));
    // Wide enough for "-120.00" and "1000.00" with the frame, no wider: the slider takes the rest.
    const int width = mDecibels->fontMetrics().horizontalAdvance(QStringLiteral("-1200.000")) + 12;
    for (QLineEdit* field : {mDecibels, mPercent}) {
        field->setMinimumWidth(width);
        field->setMaximumWidth(width);
    }
    // The slider is at least sixteen digit widths wide.
    mSlider->setMinimumWidth(mDecibels->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 16);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mDecibels);
    layout->addWidget(new QLabel(tr("dB"), this));
    layout->addWidget(mPercent);
    layout->addWidget(new QLabel(tr("%"), this));
    layout->addWidget(mFactor);
    layout->addWidget(mSlider, 1);
    // Focus given to the group lands in the decibel field.
    setFocusProxy(mDecibels);

    // The model gets its display, range and action before the initial value is set below; the
    // action is the only place that emits levelChanged.
    mModel.setDisplay(this);
    mModel.setRange(minimum, maximum);
    mModel.setAction([this](LevelsField& field) { emit levelChanged(field.doubleValue()); });
    connect(mDecibels, &QLineEdit::editingFinished, this, [this] { decibelsEdited(); });
    connect(mPercent, &QLineEdit::editingFinished, this, [this] { percentEdited(); });
    connect(mSlider, &QSlider::valueChanged, this, [this](int position) {
        // Only the user's moves: setLevel() and the fields move it with signals blocked.
        mModel.takeDecibelValueFrom(LevelsField::Control::Slider, position / kSliderScale);
    });
    // Starts at 0 dB when the range contains it, else at the minimum: -60 to 12 starts at 0, while
    // 6 to 24 starts at 6.
    mModel.setDoubleValue(0.0 < minimum || 0.0 > maximum ? minimum : 0.0);
}

void LevelField::setLevel(double decibels)
{
    // Goes to setDoubleValue, not takeDecibelValueFrom, which is the path the fields and slider
    // use for user input.
    mModel.setDoubleValue(decibels);
}

void LevelField::decibelsEdited()
{
    // Leaving a field the user did not type in changes nothing (its text is rounded).
    if (!mDecibels->isModified()) return;
    mDecibels->setModified(false);
    // Parsed against the range; an empty optional means the text did not read as a level.
    const std::optional<double> typed = LevelFieldText::decibelsForText(mDecibels->text().toStdString(),
                                                                        LevelFieldText::Unit::Decibels, mMinimum, mMaximum);
    // The same level only rewrites the text in its standard form; the model is not told, so no
    // signal is emitted.
    if (typed && *typed == mModel.doubleValue()) {
        showDecibels(*typed);
        return;
    }
    // Unreadable text reaches the model as NaN; either way, the field is then rewritten from
    // whatever value the model holds.
    mModel.takeDecibelValueFrom(LevelsField::Control::DecibelField, typed.value_or(NAN));
    showDecibels(mModel.doubleValue());
}

void LevelField::percentEdited()
{
    if (!mPercent->isModified()) return;
    mPercent->setModified(false);
    const std::optional<double> typed = LevelFieldText::decibelsForText(mPercent->text().toStdString(),
                                                                        LevelFieldText::Unit::Percent, mMinimum, mMaximum);
    // Unreadable percent text restores the field from the model and leaves the level alone.
    if (!typed) {
        showPercent(mModel.percentValue());
        return;
    }
    // An unchanged level returns without rewriting the field, unlike decibelsEdited.
    if (*typed == mModel.doubleValue()) return;
    // Typed as a percentage, taken like a typed level.
    mModel.takeDecibelValueFrom(LevelsField::Control::DecibelField, *typed);
    showDecibels(mModel.doubleValue());
}

void LevelField::showDecibels(double decibels)
{
    mDecibels->setText(QString::fromStdString(LevelFieldText::text(decibels, LevelFieldText::Unit::Decibels, 2)));
}

void LevelField::showPercent(double percent)
{
    // The percent is turned back into decibels for formatting; a non-finite result shows "0" and
    // "×0" instead of a number.
    const double decibels = LevelFieldText::decibelsFor(percent, LevelFieldText::Unit::Percent);
    mPercent->setText(std::isfinite(decibels)
                          ? QString::fromStdString(LevelFieldText::text(decibels, LevelFieldText::Unit::Percent))
                          : QStringLiteral("0"));
    mFactor->setText(std::isfinite(decibels)
                         ? QStringLiteral("×") + QString::fromStdString(LevelFieldText::text(decibels, LevelFieldText::Unit::Linear))
                         : QStringLiteral("×0"));
}

void LevelField::showSliderValue(double decibels)
{
    // Blocking keeps a shown value from re-entering the valueChanged handler and the model.
    // Rounding puts -3.46 dB at position -35, that is -3.5 dB.
    const QSignalBlocker blocker(mSlider);
    mSlider->setValue(static_cast<int>(std::lround(decibels * kSliderScale)));
}

} // namespace aurovel
