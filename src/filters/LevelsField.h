#pragma once
// The logic of the level control the effect dialogs use for every level
// setting: one value in decibels shown three ways, in a decibel field, in a
// percent field (10^(dB / 20) x 100) and on a slider. Editing the decibel field
// or moving the slider updates the other two and tells the dialog through an
// action; the dialog sets the value itself when it loads its settings, which
// sends no action. The dialog's widgets implement Display.
#include <functional>
#include <optional>

namespace aurovel {

class LevelsField {
public:
    enum class Control { DecibelField, Slider };

    class Display {
    public:
        virtual ~Display();
        virtual void showDecibels(double decibels) = 0;
        virtual void showPercent(double percent) = 0;
        virtual void showSliderValue(double decibels) = 0;
    };

    using Action = std::function<void(LevelsField&)>;

    LevelsField();
    ~LevelsField();
    LevelsField(const LevelsField&) = delete;
    LevelsField& operator=(const LevelsField&) = delete;

    void setDisplay(Display* display) { mDisplay = display; }   // not owned
    // The target and its action; an empty action sends nothing.
    void setAction(Action action) { mAction = std::move(action); }
    // Values edited by the user are clamped into this range (the slider's).
    void setRange(double minimum, double maximum);

    // Stores and shows the value; no action. A value that is not finite is ignored.
    void setDoubleValue(double decibels);
    void setFloatValue(float decibels) { setDoubleValue(static_cast<double>(decibels)); }
    double doubleValue() const { return mValue; }
    float floatValue() const { return static_cast<float>(mValue); }
    double percentValue() const { return percentForDecibels(mValue); }

    // The action of the decibel field and of the slider: stores the value (clamped
    // into the range), shows it in the percent field and in whichever of the other
    // two controls did not send it, then sends the action once. A value that is
    // not a finite number (a field left empty or holding text) is refused: the
    // current value is shown again, no action, false.
    bool takeDecibelValueFrom(Control sender, double decibels);

    static double percentForDecibels(double decibels);   // 10^(dB / 20) x 100
    static double decibelsForPercent(double percent);    // 20 log10(percent / 100); -inf for 0

private:
    void show(std::optional<Control> except);

    Display* mDisplay = nullptr;
    Action mAction;
    double mValue = 0.0;
    std::optional<std::pair<double, double>> mRange;
};

} // namespace aurovel
