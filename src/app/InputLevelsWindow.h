#pragma once
// The input levels panel, one for the whole application: the level of the two
// chosen input channels on a meter with hold markers and clip buttons, the input
// device's gain (master, left, right, optionally locked together) and the
// software playthrough switch. It owns the meter's measuring client and the
// playthrough. The meter runs only while the panel is shown (polled ten times a
// second); the playthrough runs whenever "audio.playthrough.software" is 1,
// shown or not.
#include <QWidget>
#include <memory>

#include "dialogs/InputLevels.h"

class QCheckBox;
class QPushButton;
class QSlider;
class QTimer;

namespace aurovel {

class AudioHardware;
class AudioMonitor;
class AudioPlaythrough;
class LedBar;

class InputLevelsWindow : public QWidget {
public:
    // The shared panel over the default hardware, made on first use (hidden).
    static InputLevelsWindow* inputLevelsController();
    // The shared panel when it was made, else null.
    static InputLevelsWindow* existing();
    // A panel over `hardware` (tests); `clock` times the hold markers.
    explicit InputLevelsWindow(AudioHardware& hardware, InputLevels::Clock clock = {}, QWidget* parent = nullptr);
    ~InputLevelsWindow() override;

    // Shows the panel and starts metering.
    void showWindow();

    // Device or gain changed: the sliders follow the device, the holds end, one poll.
    void reload();
    // One poll of the meter.
    void update();
    void updatePlaythroughFromDefaults();
    void setLockLeftAndRight(bool locked);
    void resetLeftClip();
    void resetRightClip();

    LedBar* levelsReadout() const { return mLevelsReadout; }
    QSlider* masterSlider() const { return mMasterSlider; }
    QSlider* leftSlider() const { return mLeftSlider; }
    QSlider* rightSlider() const { return mRightSlider; }
    QCheckBox* playthroughButton() const { return mPlaythroughButton; }
    QCheckBox* lockLeftAndRightButton() const { return mLockLeftAndRightButton; }
    QPushButton* leftClipButton() const { return mLeftClipButton; }
    QPushButton* rightClipButton() const { return mRightClipButton; }
    const std::shared_ptr<AudioMonitor>& monitor() const { return mMonitor; }
    const std::shared_ptr<AudioPlaythrough>& playthrough() const { return mPlaythrough; }
    bool isMetering() const;
    const InputLevels& levels() const { return mLevels; }

    static constexpr int kSliderSteps = 1000;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setInputLevel(int tag, int sliderValue);
    void setPlaythrough(bool on);
    void inputDeviceDidChange();
    void outputDeviceDidChange();
    void updateClipTitles();
    void startMetering();
    void stopMetering();
    // Runs `work` on the GUI thread (at once when already there).
    void onGuiThread(std::function<void()> work);

    AudioHardware& mHardware;
    LedBar* mLevelsReadout;
    QSlider* mMasterSlider;
    QSlider* mLeftSlider;
    QSlider* mRightSlider;
    QCheckBox* mPlaythroughButton;
    QCheckBox* mLockLeftAndRightButton;
    QPushButton* mLeftClipButton;
    QPushButton* mRightClipButton;
    QTimer* mUpdateTimer;
    bool mLockLeftAndRight = true;
    uint32_t mLeftChannel = 1;
    uint32_t mRightChannel = 2;
    std::shared_ptr<AudioMonitor> mMonitor;
    std::shared_ptr<AudioPlaythrough> mPlaythrough;
    InputLevels mLevels;
    bool mFillingControls = false;
};

} // namespace aurovel
