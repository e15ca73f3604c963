/*
 * Shows input levels and gain controls for the default hardware's input device, through one shared
 * window created on demand. An AudioMonitor runs only while the window is visible. A 100 ms timer
 * reads and resets its peaks into InputLevels, which drives the LED bar and the clip buttons.
 * Sliders map 0 to kSliderSteps onto device gains from 0 to 1 through gainChangeForSlider. A
 * playthrough object follows the "audio.playthrough.software" setting. Notifications that may
 * arrive on other threads are routed onto the GUI thread, where they reload the controls or switch
 * devices.
 */
#include "app/InputLevelsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/LedBar.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "audio/AudioMonitor.h"
#include "audio/AudioPlaythrough.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"

namespace aurovel {

namespace {
// The destructor clears this pointer, so existing() returns null after deletion and the next
// inputLevelsController() builds a new window.
InputLevelsWindow* sShared = nullptr;   // lives until the application quits

Defaults& settings()
{
    return ApplicationSettings::standard().store();
}

QSlider* gainSlider(const QString& name, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    // One step moves 10 slider units and a page 100. The value divided by kSliderSteps is the gain
    // fraction.
    slider->setRange(0, InputLevelsWindow::kSliderSteps);
    slider->setSingleStep(10);
    slider->setPageStep(100);
    slider->setAccessibleName(name);
    return slider;
}
} // namespace

InputLevelsWindow* InputLevelsWindow::inputLevelsController()
{
    if (!sShared) {
        sShared = new InputLevelsWindow(AudioHardware::defaultHardware());
        // Metering and playthrough end with the event loop, before the hardware goes.
        if (qApp) QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { delete sShared; });
    }
    return sShared;
}

InputLevelsWindow* InputLevelsWindow::existing()
{
    return sShared;
}

InputLevelsWindow::InputLevelsWindow(AudioHardware& hardware, InputLevels::Clock clock, QWidget* parent)
    : QWidget(parent, Qt::Window), mHardware(hardware), mLevels(std::move(clock))
{
    setWindowTitle(tr("Input Levels"));
    setObjectName(QStringLiteral("InputLevels"));

    mLevelsReadout = new LedBar(this);
    mLeftClipButton = new QPushButton(tr("Clip"), this);
    mLeftClipButton->setAccessibleName(tr("Left clip indicator"));
    mLeftClipButton->setToolTip(tr("The highest left level since the last reset; click to reset"));
    mRightClipButton = new QPushButton(tr("Clip"), this);
    mRightClipButton->setAccessibleName(tr("Right clip indicator"));
    mRightClipButton->setToolTip(tr("The highest right level since the last reset; click to reset"));
    // Wide enough for "-100" and "-10.0" in any font.
    const int clipWidth = QFontMetrics(mLeftClipButton->font()).horizontalAdvance(QStringLiteral("-100.0")) + 24;
    mLeftClipButton->setMinimumWidth(clipWidth);
    mRightClipButton->setMinimumWidth(clipWidth);

    auto* meterRow = new QHBoxLayout;
    meterRow->addWidget(mLevelsReadout, 1);
    auto* clips = new QVBoxLayout;
    clips->addWidget(mLeftClipButton);
    clips->addStretch(1);
    clips->addWidget(mRightClipButton);
    meterRow->addLayout(clips);

    auto* gains = new QGroupBox(tr("Input gain"), this);
    auto* gainForm = new QFormLayout(gains);
    mMasterSlider = gainSlider(tr("Master gain"), gains);
    mLeftSlider = gainSlider(tr("Left gain"), gains);
    mRightSlider = gainSlider(tr("Right gain"), gains);
    gainForm->addRow(tr("&Master:"), mMasterSlider);
    gainForm->addRow(tr("&Left:"), mLeftSlider);
    gainForm->addRow(tr("&Right:"), mRightSlider);
    mLockLeftAndRightButton = new QCheckBox(tr("L&ock left and right"), gains);
    mLockLeftAndRightButton->setAccessibleName(tr("Lock left and right"));
    gainForm->addRow(mLockLeftAndRightButton);

    mPlaythroughButton = new QCheckBox(tr("Software &playthrough"), this);
    mPlaythroughButton->setAccessibleName(tr("Software playthrough"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(meterRow);
    layout->addWidget(gains);
    layout->addWidget(mPlaythroughButton);
    setTabOrder(mLeftClipButton, mRightClipButton);
    setTabOrder(mRightClipButton, mMasterSlider);
    setTabOrder(mMasterSlider, mLeftSlider);
    setTabOrder(mLeftSlider, mRightSlider);
    setTabOrder(mRightSlider, mLockLeftAndRightButton);
    setTabOrder(mLockLeftAndRightButton, mPlaythroughButton);

    connect(mMasterSlider, &QSlider::valueChanged, this, [this](int v) { setInputLevel(0, v); });
    connect(mLeftSlider, &QSlider::valueChanged, this, [this](int v) { setInputLevel(1, v); });
    connect(mRightSlider, &QSlider::valueChanged, this, [this](int v) { setInputLevel(2, v); });
    // Connected to clicked, not toggled, so the setChecked calls in setLockLeftAndRight and
    // updatePlaythroughFromDefaults do not call back into these handlers.
    connect(mLockLeftAndRightButton, &QCheckBox::clicked, this, [this](bool on) { setLockLeftAndRight(on); });
    connect(mPlaythroughButton, &QCheckBox::clicked, this, [this](bool on) { setPlaythrough(on); });
    connect(mLeftClipButton, &QPushButton::clicked, this, [this] { resetLeftClip(); });
    connect(mRightClipButton, &QPushButton::clicked, this, [this] { resetRightClip(); });

    // The timer is created stopped. startMetering starts it when the window is shown.
    mUpdateTimer = new QTimer(this);
    mUpdateTimer->setInterval(100);
    connect(mUpdateTimer, &QTimer::timeout, this, [this] { update(); });

    // The measuring client and the playthrough, from the current devices.
    mMonitor = std::make_shared<AudioMonitor>(mHardware.inputDevice());
    // The playthrough may come back null. updatePlaythroughFromDefaults tries again later whenever
    // the setting is on.
    mPlaythrough = AudioPlaythrough::initWithInput(mHardware.inputDevice(), mHardware.outputDevice());

    // Controls from the settings.
    mLockLeftAndRight = settings().integerForKey("audio.inputLevels.lockLeftAndRight") != 0;
    mLockLeftAndRightButton->setChecked(mLockLeftAndRight);
    updateClipTitles();
    // reload() fills the sliders and clip holds from the device before the playthrough state is
    // applied.
    reload();
    updatePlaythroughFromDefaults();

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, "playbackVolumeDidChange", nullptr, [this](const Notification&) {
        // The playback volume setting is applied to the playthrough in decibels.
        onGuiThread([this] { if (mPlaythrough) mPlaythrough->setVolumeDecibels(settings().doubleForKey("playbackVolume")); });
    });
    // The device notifications only count when this hardware object sent them. The other observers
    // accept any sender.
    center.addObserver(this, "audioInputDeviceDidChange", &mHardware,
                       [this](const Notification&) { onGuiThread([this] { inputDeviceDidChange(); }); });
    center.addObserver(this, "audioOutputDeviceDidChange", &mHardware,
                       [this](const Notification&) { onGuiThread([this] { outputDeviceDidChange(); }); });
    center.addObserver(this, "audioPlaythroughDidChange", nullptr,
                       [this](const Notification&) { onGuiThread([this] { updatePlaythroughFromDefaults(); }); });
    // Posted by the device; may come from the sound server's thread.
    center.addObserver(this, "inputGainDidChange", nullptr,
                       [this](const Notification&) { onGuiThread([this] { reload(); }); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Coming back to the application while the window is visible re-reads the gains, picking
        // up changes made while it was inactive.
        if (state == Qt::ApplicationActive && isVisible()) reload();
    });
}

InputLevelsWindow::~InputLevelsWindow()
{
    // Observers are removed before anything stops, so no new work gets queued during teardown.
    // Work already queued is dropped by the QPointer check in onGuiThread.
    NotificationCenter::defaultCenter().removeObserver(this);
    mUpdateTimer->stop();
    if (mMonitor) mMonitor->stop();
    if (mPlaythrough) mPlaythrough->stop();
    // Only the shared instance clears sShared; other instances leave it alone.
    if (sShared == this) sShared = nullptr;
}

void InputLevelsWindow::onGuiThread(std::function<void()> work)
{
    // On the GUI thread the work runs at once, synchronously.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QPointer<InputLevelsWindow> self(this);
    // Otherwise it is queued to this object's thread. The QPointer turns null if the window is
    // deleted first, and the work is then skipped.
    QMetaObject::invokeMethod(this, [self, work = std::move(work)] { if (self) work(); }, Qt::QueuedConnection);
}

void InputLevelsWindow::showWindow()
{
    show();
    raise();
    activateWindow();
}

void InputLevelsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startMetering();
}

void InputLevelsWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Metering stops with the panel; the playthrough keeps running.
    stopMetering();
}

void InputLevelsWindow::startMetering()
{
    if (mMonitor) mMonitor->start();
    reload();
    // The guard keeps a running timer from being restarted on each reload cycle.
    if (!mUpdateTimer->isActive()) mUpdateTimer->start();
}

void InputLevelsWindow::stopMetering()
{
    if (mMonitor) mMonitor->stop();
    mUpdateTimer->stop();
}

bool InputLevelsWindow::isMetering() const
{
    // Metering counts only while the timer runs and the monitor exists and is recording.
    return mUpdateTimer->isActive() && mMonitor && mMonitor->isRecording();
}

void InputLevelsWindow::reload()
{
    const std::shared_ptr<AudioDevice> device = mHardware.inputDevice();
    if (!device) return;
    // While this flag is set, setInputLevel ignores slider changes, so reading the gains never
    // writes them back to the device.
    mFillingControls = true;
    // The master slider uses channel 0. Left and right use the configured channel numbers.
    const std::pair<QSlider*, uint32_t> sliders[] = {{mMasterSlider, 0}, {mLeftSlider, mLeftChannel}, {mRightSlider, mRightChannel}};
    for (const auto& [slider, channel] : sliders) {
        const bool settable = device->isGainSettableForChannel(channel, AudioDevice::kInputSide);
        slider->setEnabled(settable);
        // A channel whose gain cannot be set shows 0 with its slider disabled.
        float gain = settable ? device->gainForChannel(channel, AudioDevice::kInputSide) : 0.0f;
        if (!std::isfinite(gain)) gain = 0.0f;
        // NaN or infinite gains become 0, and values outside 0 to 1 are clamped to the ends. The
        // gain g then becomes round(g × kSliderSteps).
        slider->setValue(static_cast<int>(std::lround(std::clamp(gain, 0.0f, 1.0f) * kSliderSteps)));
    }
    mFillingControls = false;
    if (mMonitor) {
        // endHolds receives the monitor's current peaks, and the readout then takes its hold
        // markers from mLevels.
        mLevels.endHolds(mMonitor->leftPeak(), mMonitor->rightPeak());
        mLevelsReadout->setLeftPeakHoldScalar(mLevels.leftPeakHold());
        mLevelsReadout->setRightPeakHoldScalar(mLevels.rightPeakHold());
    }
    update();
}

void InputLevelsWindow::update()
{
    if (!mMonitor) return;
    const float l = mMonitor->leftPeak();
    const float r = mMonitor->rightPeak();
    // Peaks are reset after each read, so each tick sees only the peaks since the previous tick,
    // about 100 ms.
    mMonitor->resetPeaks();
    mLevels.update(l, r);
    mLevelsReadout->setLeftPeakHoldScalar(mLevels.leftPeakHold());
    mLevelsReadout->setRightPeakHoldScalar(mLevels.rightPeakHold());
    mLevelsReadout->setLeftPeakScalar(mLevels.leftLevel());
    mLevelsReadout->setRightPeakScalar(mLevels.rightLevel());
    updateClipTitles();
}

void InputLevelsWindow::updateClipTitles()
{
    mLeftClipButton->setText(QString::fromStdString(InputLevels::clipTitle(mLevels.leftClipPeak())));
    mRightClipButton->setText(QString::fromStdString(InputLevels::clipTitle(mLevels.rightClipPeak())));
}

void InputLevelsWindow::resetLeftClip()
{
    mLevels.resetLeftClip();
    updateClipTitles();
}

void InputLevelsWindow::resetRightClip()
{
    mLevels.resetRightClip();
    updateClipTitles();
}

void InputLevelsWindow::setInputLevel(int tag, int sliderValue)
{
    // Ignores slider moves made by reload() or by the mirroring below.
    if (mFillingControls) return;
    const std::shared_ptr<AudioDevice> device = mHardware.inputDevice();
    if (!device) return;
    // For example, a slider at half of kSliderSteps gives 0.5.
    const float value = static_cast<float>(sliderValue) / kSliderSteps;
    const GainChange change = gainChangeForSlider(tag, value, mLockLeftAndRight, mLeftChannel, mRightChannel);
    if (change.moveSlider >= 0) {
        // A moveSlider of 1 picks the left slider and any other non-negative value the right. It
        // gets the same raw value, with the echo suppressed.
        QSlider* other = change.moveSlider == 1 ? mLeftSlider : mRightSlider;
        mFillingControls = true;
        other->setValue(sliderValue);
        mFillingControls = false;
    }
    // Every channel and gain pair the change lists is written to the input side of the device.
    for (const auto& [channel, gain] : change.gains) device->setGain(gain, channel, AudioDevice::kInputSide);
}

void InputLevelsWindow::setLockLeftAndRight(bool locked)
{
    mLockLeftAndRight = locked;
    // Keeps the box in step when this is called from somewhere other than the box itself.
    mLockLeftAndRightButton->setChecked(locked);
    settings().setInteger("audio.inputLevels.lockLeftAndRight", locked ? 1 : 0);
}

void InputLevelsWindow::setPlaythrough(bool on)
{
    settings().setInteger("audio.playthrough.software", on ? 1 : 0);
    // The setting is stored first and then announced. The observer registered in the constructor
    // applies it through updatePlaythroughFromDefaults, so this window follows the same path as
    // any change made elsewhere.
    NotificationCenter::defaultCenter().post("audioPlaythroughDidChange", mPlaythroughButton);
}

void InputLevelsWindow::updatePlaythroughFromDefaults()
{
    const bool on = settings().integerForKey("audio.playthrough.software") != 0;
    mPlaythroughButton->setChecked(on);
    // The playthrough is created only when the setting is on. If creation fails, nothing further
    // happens.
    if (!mPlaythrough) {
        if (on) mPlaythrough = AudioPlaythrough::initWithInput(mHardware.inputDevice(), mHardware.outputDevice());
        if (!mPlaythrough) return;
    }
    if (on) mPlaythrough->playThrough();
    else mPlaythrough->stop();
    // The volume is applied again after each start or stop.
    mPlaythrough->setVolumeDecibels(settings().doubleForKey("playbackVolume"));
}

void InputLevelsWindow::inputDeviceDidChange()
{
    const std::shared_ptr<AudioDevice> device = mHardware.inputDevice();
    if (mMonitor) mMonitor->setDevice(device);
    // Without a playthrough, the settings path retries creation with the new device if the setting
    // is on.
    if (mPlaythrough) mPlaythrough->setInputDevice(device);
    else updatePlaythroughFromDefaults();
    reload();
}

void InputLevelsWindow::outputDeviceDidChange()
{
    if (mPlaythrough) mPlaythrough->setDevice(mHardware.outputDevice());
    else updatePlaythroughFromDefaults();
    // Reloads the sliders and holds after the output switch as well, reading the input device's
    // current gains again.
    reload();
}

} // namespace aurovel
