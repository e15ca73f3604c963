// The input levels panel over hand-driven devices (the meter rises for a tone,
// the clip buttons, the gain sliders and their lock, playthrough on and off,
// metering only while shown) and the automated-recording sheet from the
// Transport menu (stored settings, an armed transport, refusals and Cancel).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../devices/DeviceTestSupport.h"
#include "TestSupport.h"
#include "app/AurovelApp.h"
#include "app/AutoRecordSheet.h"
#include "app/HelpPages.h"
#include "app/InputLevelsWindow.h"
#include "app/LedBar.h"
#include "app/SoundController.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "audio/AudioMonitor.h"
#include "audio/AudioPlaythrough.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "settings/ApplicationSettings.h"
#include "transport/AutoRecord.h"
#include "transport/SoundDocumentTransport.h"

using namespace aurovel;

namespace {

// A backend that reports no channel's gain as settable.
class NoGainBackend : public test::FakeAudioBackend {
public:
    bool isGainSettable(uint32_t, uint32_t, int32_t) override { return false; }
};

class LevelsWindow : public ::testing::Test {
protected:
    // Clears the stored device, channel, playthrough and lock choices so defaults apply. It then
    // adds a two-channel input ("in") and a two-channel output ("out"). The raw `fake` is taken
    // before the backend moves into AudioHardware and stays valid only while `hardware` lives. The
    // clock lambda reads `now`, so a test moves time by changing that field.
    void make(std::unique_ptr<test::FakeAudioBackend> backend = std::make_unique<test::FakeAudioBackend>())
    {
        for (const char* key : {"audio.input.device", "audio.output.device", "audio.input.channel.left",
                                "audio.input.channel.right", "audio.playthrough.software", "audio.inputLevels.lockLeftAndRight"})
            store().removeObjectForKey(key);
        fake = backend.get();
        inputID = fake->add("in", 1, 2);
        outputID = fake->add("out", 0, 2);
        hardware = std::make_unique<AudioHardware>(std::move(backend));
        window = std::make_unique<InputLevelsWindow>(*hardware, [this] { return now; });
    }
    void TearDown() override
    {
        // The window is destroyed first because it was built over `*hardware`.
        window.reset();
        hardware.reset();
        store().removeObjectForKey("audio.playthrough.software");
        store().removeObjectForKey("audio.inputLevels.lockLeftAndRight");
        QApplication::processEvents();
    }
    static Defaults& store() { return ApplicationSettings::standard().store(); }
    // One input cycle whose left channel peaks at `left` and right at `right`.
    void feed(float left, float right)
    {
        std::vector<float> in(2 * 256);
        for (size_t i = 0; i < 256; ++i) {
            const float s = static_cast<float>(std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / 44100.0));
            in[2 * i] = left * (i == 25 ? 1.0f : s);
            in[2 * i + 1] = right * (i == 25 ? 1.0f : s);
        }
        std::vector<float> out;
        ASSERT_TRUE(fake->cycle(inputID, 256, in, out));
    }
    QString leftClip() const { return window->leftClipButton()->text(); }

    test::FakeAudioBackend* fake = nullptr;
    uint32_t inputID = 0, outputID = 0;
    std::unique_ptr<AudioHardware> hardware;
    std::unique_ptr<InputLevelsWindow> window;
    double now = 100.0;
};

TEST_F(LevelsWindow, MeterRisesForAToneAndTheClipButtonResets)
{
    make();
    EXPECT_FALSE(window->isMetering());
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->isMetering());
    EXPECT_TRUE(fake->isRunning(inputID));

    feed(0.5f, 0.25f);
    window->update();
    // A 0.5 peak is 20·log10(0.5) ≈ -6.02 dB; 0.25 is ≈ -12.04 dB.
    EXPECT_NEAR(window->levelsReadout()->leftPeakDecibels(), -6.02, 0.01);
    EXPECT_NEAR(window->levelsReadout()->rightPeakDecibels(), -12.04, 0.01);
    EXPECT_NEAR(window->levelsReadout()->leftPeakHoldDecibels(), -6.02, 0.01);
    EXPECT_EQ(leftClip(), "-6.0");
    EXPECT_EQ(window->rightClipButton()->text(), "-12");
    // The polling timer picks up new input by itself.
    feed(0.1f, 0.1f);
    // QTRY_VERIFY waits for the panel's own polling. A 0.1 peak is -20 dB, while the hold keeps
    // the earlier -6.02.
    QTRY_VERIFY(window->levelsReadout()->leftPeakDecibels() < -19.0f);
    EXPECT_NEAR(window->levelsReadout()->leftPeakHoldDecibels(), -6.02, 0.01);   // still held

    // The lit bar is drawn: green at the left end of the left bar, veiled beyond the level.
    const QImage image = window->levelsReadout()->grab().toImage();
    const QRectF bar = window->levelsReadout()->leftLevelsRect();
    // Samples the pixel 4 px inside the left bar's start, at its vertical middle.
    const QColor lit = image.pixelColor(QPoint(static_cast<int>(bar.x() + 4), static_cast<int>(bar.center().y())));
    EXPECT_GT(lit.green(), lit.red());

    // A full-scale peak turns the button into "Clip". Clicking resets it to "-100", and a poll
    // with no new input keeps it there until a 0.25 peak shows "-12".
    feed(1.0f, 0.0f);
    window->update();
    EXPECT_EQ(leftClip(), "Clip");
    QTest::mouseClick(window->leftClipButton(), Qt::LeftButton);
    EXPECT_EQ(leftClip(), "-100");
    window->update();   // silence since the last poll
    EXPECT_EQ(leftClip(), "-100");
    feed(0.25f, 0.0f);
    window->update();
    EXPECT_EQ(leftClip(), "-12");

    // Two seconds after its last maximum the hold falls back to the present level.
    now += 2.5;
    feed(0.01f, 0.0f);
    window->update();
    EXPECT_NEAR(window->levelsReadout()->leftPeakHoldDecibels(), -40.0, 0.01);

    // Closing the panel stops the meter and the device it kept running.
    window->close();
    EXPECT_FALSE(window->isMetering());
    EXPECT_FALSE(window->monitor()->isRecording());
}

// Each slider reads gain × 1000, so 500 is 0.5 and 800 is 0.8. Channel 0 is the master, 1 the left
// and 2 the right. While locked, moving one side moves the other; the master is unaffected.
TEST_F(LevelsWindow, GainSlidersFollowTheDeviceAndTheLock)
{
    make();
    const auto device = hardware->inputDevice();
    ASSERT_TRUE(device);
    for (QSlider* s : {window->masterSlider(), window->leftSlider(), window->rightSlider()}) {
        EXPECT_TRUE(s->isEnabled());
        EXPECT_EQ(s->value(), 500);
    }
    ASSERT_TRUE(window->lockLeftAndRightButton()->isChecked());   // locked by default
    window->leftSlider()->setValue(800);
    EXPECT_EQ(window->rightSlider()->value(), 800);
    EXPECT_FLOAT_EQ(device->gainForChannel(1, 1), 0.8f);
    EXPECT_FLOAT_EQ(device->gainForChannel(2, 1), 0.8f);
    EXPECT_FLOAT_EQ(device->gainForChannel(0, 1), 0.5f);

    // Clicks near the button's left edge to toggle it. Unlocking is stored as 0.
    QTest::mouseClick(window->lockLeftAndRightButton(), Qt::LeftButton, {}, QPoint(6, window->lockLeftAndRightButton()->height() / 2));
    EXPECT_FALSE(window->lockLeftAndRightButton()->isChecked());
    EXPECT_EQ(store().integerForKey("audio.inputLevels.lockLeftAndRight"), 0);
    window->rightSlider()->setValue(200);
    EXPECT_EQ(window->leftSlider()->value(), 800);
    EXPECT_FLOAT_EQ(device->gainForChannel(2, 1), 0.2f);
    EXPECT_FLOAT_EQ(device->gainForChannel(1, 1), 0.8f);
    window->masterSlider()->setValue(300);
    EXPECT_FLOAT_EQ(device->gainForChannel(0, 1), 0.3f);

    // A gain changed elsewhere shows on the sliders.
    device->setGain(0.9f, 0, 1);
    device->inputGainDidChange();
    QTRY_COMPARE(window->masterSlider()->value(), 900);
}

// A device added and reported is picked up asynchronously, hence QTRY. Switching the input moves
// the monitor to it, starts the new device and stops the old one.
TEST_F(LevelsWindow, FollowsANewInputDevice)
{
    make();
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const uint32_t monoID = fake->add("mono", 1, 1);
    fake->reportDevicesChanged();
    QTRY_VERIFY(hardware->deviceForUniqueIdentifier("mono") != nullptr);
    hardware->setInputDevice(hardware->deviceForUniqueIdentifier("mono"));
    EXPECT_EQ(window->monitor()->device(), hardware->inputDevice());
    EXPECT_TRUE(fake->isRunning(monoID));
    EXPECT_FALSE(fake->isRunning(inputID));
    // A mono input shows on both bars.
    std::vector<float> in(256, 0.5f), out;
    ASSERT_TRUE(fake->cycle(monoID, 256, in, out));
    window->update();
    EXPECT_NEAR(window->levelsReadout()->leftPeakDecibels(), -6.02, 0.01);
    EXPECT_NEAR(window->levelsReadout()->rightPeakDecibels(), -6.02, 0.01);
}

TEST_F(LevelsWindow, WithoutSettableGainTheSlidersAreDisabledAtZero)
{
    make(std::make_unique<NoGainBackend>());
    for (QSlider* s : {window->masterSlider(), window->leftSlider(), window->rightSlider()}) {
        EXPECT_FALSE(s->isEnabled());
        EXPECT_EQ(s->value(), 0);
    }
}

// Playthrough starts off. Turning it on stores 1 and starts the output device.
TEST_F(LevelsWindow, PlaythroughSwitchStartsAndStopsThePlaythrough)
{
    make();
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->playthrough());
    EXPECT_FALSE(window->playthrough()->isPlaying());
    EXPECT_FALSE(window->playthroughButton()->isChecked());
    QTest::mouseClick(window->playthroughButton(), Qt::LeftButton, {}, QPoint(6, window->playthroughButton()->height() / 2));
    EXPECT_TRUE(window->playthroughButton()->isChecked());
    EXPECT_EQ(store().integerForKey("audio.playthrough.software"), 1);
    EXPECT_TRUE(window->playthrough()->isPlaying());
    EXPECT_TRUE(fake->isRunning(outputID));
    // Closing the panel keeps it playing through.
    window->close();
    EXPECT_TRUE(window->playthrough()->isPlaying());
    // Another panel (the preferences) switching it off through the setting.
    store().setInteger("audio.playthrough.software", 0);
    NotificationCenter::defaultCenter().post("audioPlaythroughDidChange");
    EXPECT_FALSE(window->playthrough()->isPlaying());
    EXPECT_FALSE(window->playthroughButton()->isChecked());
}

class AutoRecordMenu : public ::testing::Test {
protected:
    // Each test gets a fresh document window whose transport holds the automated-recording
    // settings.
    void SetUp() override
    {
        window = AurovelApp::instance()->newDocument();
        ASSERT_NE(window, nullptr);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        if (window) {
            // Armed recording timers are invalidated before the window closes, so none fires after
            // the test.
            transport().invalidateRecordingTimers();
            window->close();
            QApplication::processEvents();
        }
    }
    SoundDocumentTransport& transport() { return SoundDocumentTransport::of(window->document()); }
    AutoRecordSheet* openSheet()
    {
        window->action("autoRecording")->trigger();
        QApplication::processEvents();
        // Only a visible sheet counts, so a sheet closed earlier that is still a child is not
        // returned.
        for (AutoRecordSheet* sheet : window->findChildren<AutoRecordSheet*>())
            if (sheet->isVisible()) return sheet;
        return nullptr;
    }
    // Selects all, then types, so the keys replace the old text.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    test::ScopedDataFolder dataFolder;   // presets of its own
    SoundController* window = nullptr;
};

// Defaults are a -30 start level with the first start mode. Typing into a mode's field checks that
// mode. Return stores the settings in the transport: a stop-at-date arms the stop timer, and
// starting on level leaves the start timer unset. No undo step is recorded.
TEST_F(AutoRecordMenu, OkStoresTheSettingsAndArmsTheTransport)
{
    EXPECT_EQ(window->commandTitle("autoRecording"), "Automated Recording...");
    EXPECT_TRUE(window->action("inputLevels"));
    AutoRecordSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->actionName(), "Automated Recording");
    EXPECT_EQ(sheet->field(AutoRecordForm::kStartLevel)->text(), "-30");
    EXPECT_EQ(sheet->startMatrix()->checkedId(), 0);

    // Typing into a mode's field selects that mode.
    type(sheet->field(AutoRecordForm::kStartLevel), "-40");
    EXPECT_EQ(sheet->startMatrix()->checkedId(), 2);
    type(sheet->field(AutoRecordForm::kStopTime), "23:59");
    EXPECT_EQ(sheet->stopMatrix()->checkedId(), 2);
    sheet->pauseMatrix()->button(1)->click();
    QTest::keyClick(sheet->field(AutoRecordForm::kStopTime), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(sheet->isVisible());

    const auto settings = transport().autoRecord();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->startMode(), AutoRecord::kStartOnLevel);
    EXPECT_FLOAT_EQ(settings->startLevel(), -40.0f);
    EXPECT_EQ(settings->pauseMode(), AutoRecord::kPauseOnSilence);
    EXPECT_EQ(settings->stopMode(), AutoRecord::kStopAtDate);
    EXPECT_NE(transport().stopRecordingTimer(), 0u);
    EXPECT_EQ(transport().startRecordingTimer(), 0u);
    EXPECT_EQ(window->document().undoManager().undoActionName(), "");   // settings, not an edit

    // The next sheet shows what the document keeps.
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->field(AutoRecordForm::kStartLevel)->text(), "-40");
    EXPECT_EQ(sheet->stopMatrix()->checkedId(), 2);
    // Escape on the second sheet leaves the document's settings as they were.
    QTest::keyClick(sheet, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(transport().autoRecord(), settings);
}

// Triggering the item again returns the same panel rather than a new one; closing it stops
// metering.
TEST_F(AutoRecordMenu, InputLevelsItemShowsTheOneSharedPanel)
{
    window->action("inputLevels")->trigger();
    InputLevelsWindow* panel = InputLevelsWindow::inputLevelsController();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isMetering());
    window->action("inputLevels")->trigger();
    EXPECT_EQ(InputLevelsWindow::inputLevelsController(), panel);
    panel->close();
    EXPECT_FALSE(panel->isMetering());
}

// An unparsable stop level keeps the sheet open, names the field in the message and selects the
// bad text for retyping. Nothing reaches the transport, and a later Escape still stores nothing.
TEST_F(AutoRecordMenu, BadFieldKeepsTheSheetOpenAndCancelChangesNothing)
{
    AutoRecordSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    type(sheet->field(AutoRecordForm::kStopLevel), "loud");
    QTest::keyClick(sheet->field(AutoRecordForm::kStopLevel), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->messageLabel()->isVisible());
    EXPECT_TRUE(sheet->messageLabel()->text().contains("stop level"));
    EXPECT_EQ(sheet->field(AutoRecordForm::kStopLevel)->selectedText(), "loud");
    EXPECT_FALSE(transport().autoRecord());

    type(sheet->field(AutoRecordForm::kStopLevel), "-20");
    QTest::keyClick(sheet->field(AutoRecordForm::kStopLevel), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(transport().autoRecord());
}

// The Help button opens the sheet's reference page through the opener without closing the sheet.
// The opener is reset right after the click, before any assertion can return early.
TEST_F(AutoRecordMenu, HelpOpensTheSheetsPage)
{
    QUrl opened;
    setHelpPageOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    AutoRecordSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QPushButton* help = sheet->buttons()->button(QDialogButtonBox::Help);
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(help, Qt::LeftButton);
    setHelpPageOpener({});
    EXPECT_TRUE(opened.toString().endsWith("reference/audio_autoRecord.html")) << opened.toString().toStdString();
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
}

// "2" in the default unit (minutes) saves as 120 s with the after-total stop mode. Switching the
// unit pop-up to seconds rewrites the field as 120. Loading the preset brings back "2" in minutes.
// An unknown name fails with a message. Accepting then stores settings that carry the preset's
// name.
TEST_F(AutoRecordMenu, PresetsAreSavedAndLoaded)
{
    AutoRecordSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    type(sheet->field(AutoRecordForm::kStopTotal), "2");
    sheet->stopMatrix()->button(1)->click();
    ASSERT_TRUE(sheet->savePresetWithName("Two minutes"));
    EXPECT_EQ(sheet->presetPopUp()->currentText(), "Two minutes");
    const auto read = AutoRecord::readPresetNamed("Two minutes");
    ASSERT_TRUE(read);
    EXPECT_FLOAT_EQ(read->stopTotalSeconds(), 120.0f);
    EXPECT_EQ(read->stopMode(), AutoRecord::kStopAfterTotal);

    // The units pop-up shows the same length in another unit.
    sheet->stopTotalTimePopUp()->setCurrentIndex(AutoRecord::kSeconds);
    EXPECT_EQ(sheet->field(AutoRecordForm::kStopTotal)->text(), "120");
    type(sheet->field(AutoRecordForm::kStopTotal), "30");
    ASSERT_TRUE(sheet->loadPresetWithName("Two minutes"));
    EXPECT_EQ(sheet->field(AutoRecordForm::kStopTotal)->text(), "2");
    EXPECT_EQ(sheet->stopTotalTimePopUp()->currentIndex(), AutoRecord::kMinutes);
    EXPECT_FALSE(sheet->loadPresetWithName("missing"));
    EXPECT_TRUE(sheet->messageLabel()->isVisible());
    QTest::keyClick(sheet, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(transport().autoRecord());
    EXPECT_EQ(transport().autoRecord()->presetName(), "Two minutes");
    EXPECT_FLOAT_EQ(transport().autoRecord()->stopTotalSeconds(), 120.0f);
}

} // namespace
