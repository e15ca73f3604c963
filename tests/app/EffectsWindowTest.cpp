// The Effects menu driven like a user: each dialog opened from the menu, one value
// typed, OK; the document compared with the command-line tool's run of the same
// settings on the same file. Cancel, Repeat Last, the select-all rule, a preview
// heard on the null device while a setting changes, presets and help.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <thread>

#include "TestSupport.h"
#include "WaveFileWriter.h"
#include "app/AurovelApp.h"
#include "app/EffectDialog.h"
#include "app/HelpPages.h"
#include "app/LevelField.h"
#include "app/SoundController.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "audio/NullAudioBackend.h"
#include "datasource/DocumentSource.h"
#include "document/SoundDocument.h"
#include "filters/DocumentFilterController.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"
#include "foundation/Defaults.h"
#include "settings/ApplicationSettings.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// The sample rate of the test sound, which is kRate frames long, so one second. Times in seconds
// become frames at this rate: 0.1 s is 4410 frames and 0.25 s is 11025.
constexpr int kRate = 44100;

// 16-bit stereo: left a 440 Hz sine at 0.3, right a 1 kHz sine at 0.2 over an offset of 0.05.
void writeTestWave(const std::string& path, int frames)
{
    // The callback gives one sample for each frame f and channel c of a two-channel file.
    writeWave16(path, frames, 2, [](int f, int c) {
        const double t = static_cast<double>(f) / kRate;
        const double x = c == 0 ? 0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t)
                                : 0.2 * std::sin(2.0 * std::numbers::pi * 1000.0 * t) + 0.05;
        // Full scale is 32767, so the left peak of 0.3 rounds to 9830 and the right's largest
        // value, 0.25, rounds to 8192.
        return static_cast<int16_t>(std::lround(x * 32767.0));
    });
}

// Handles pending events, then delivers deferred deletes so that closed dialogs and panels are
// really destroyed. The second pass handles whatever those deletions posted.
void settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Polls the condition while the event loop runs, for up to 20 ms at a time with a 5 ms sleep
// between polls. The check after the deadline still counts a condition met at the last moment.
// Returns false only if it never held.
bool waitFor(const std::function<bool()>& done, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The one settings store that every test writes to and cleans up.
Defaults& store()
{
    return ApplicationSettings::standard().store();
}

// Every stored setting of every effect, so that each test starts from the built-in values.
void forgetEffectSettings()
{
    // Walks every effect in the catalogue and removes each non-empty parameter key and preset key.
    // The playback volume is removed as well.
    for (const FilterDescription* d : FilterCatalogue::descriptions()) {
        for (const ParameterDeclaration& p : d->parameters)
            if (!p.defaultsKey.empty()) store().removeObjectForKey(p.defaultsKey);
        if (!d->presetKey.empty()) store().removeObjectForKey(d->presetKey);
    }
    store().removeObjectForKey("playbackVolume");
}

// Looks only at direct children of the window and returns the first visible EffectDialog. A null
// result is how the tests see that OK, Return or Escape closed the dialog.
EffectDialog* openDialog(SoundController* window)
{
    for (QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (auto* found = dynamic_cast<EffectDialog*>(dialog); found && found->isVisible()) return found;
    return nullptr;
}

// The text field a user types a control's value into.
QWidget* typingField(QWidget* control)
{
    // A level control is typed into through its decibel field, any other control through its first
    // QDoubleSpinBox. A control with neither gives null, which the callers assert against.
    if (auto* level = dynamic_cast<LevelField*>(control)) return level->decibelField();
    if (auto* spin = control->findChild<QDoubleSpinBox*>()) return spin;
    return nullptr;
}

void typeInto(QWidget* field, const QString& text)
{
    // A panel that was up (the preset name) leaves no window active on the offscreen platform.
    field->window()->activateWindow();
    QApplication::processEvents();
    field->setFocus();
    // Selecting everything first makes the typed text replace the current value instead of being
    // inserted into it.
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(field)) spin->selectAll();
    else if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
    QTest::keyClicks(field, text);
}

// Each test gets a fresh one-second, two-track window. Settings are reset before and after the
// test, and presets are redirected into the temporary folder. `before` keeps the original samples
// for every later comparison.
class EffectsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        forgetEffectSettings();
        // Preset files are written under this folder, so the preset test can check them on disk.
        store().setString("presetsPath", dir.path());
        path = dir.file("tones.wav");
        writeTestWave(path, kRate);
        std::string error;
        // On failure the window stays null and the reason lands in `error`, which the next
        // assertion prints.
        window = AurovelApp::instance()->openFile(path, &error);
        ASSERT_NE(window, nullptr) << error;
        window->resize(900, 560);
        window->show();
        settle();
        before[0] = trackSamples(0);
        before[1] = trackSamples(1);
        // One second at kRate gives exactly kRate samples for each track.
        ASSERT_EQ(before[0].size(), static_cast<size_t>(kRate));
    }
    void TearDown() override
    {
        // Rejects every dialog below the window, nested panels included, before the window closes.
        for (QDialog* dialog : window->findChildren<QDialog*>()) dialog->reject();
        settle();
        window->document().undoManager().removeAllActions();
        window->close();
        settle();
        // Puts back the default opener in case the help test replaced it.
        EffectDialog::setUrlOpener({});
        store().removeObjectForKey("presetsPath");
        forgetEffectSettings();
    }
    // Reads all frames of one track from offset zero. A failed read gives an empty vector, so
    // comparisons fail instead of indexing out of range.
    std::vector<float> trackSamples(int32_t track) const
    {
        const SoundDocument& document = window->document();
        return document.sampleDataAtOffset(0, static_cast<int32_t>(document.numFrames()), track)
            .value_or(std::vector<float>());
    }
    // Triggers a menu action by name and returns the effect dialog it left visible, or null.
    EffectDialog* open(const char* action)
    {
        window->action(action)->trigger();
        settle();
        return openDialog(window);
    }
    // Both tracks must equal the originals and the undo history must be empty.
    void expectUnchanged() const
    {
        EXPECT_EQ(trackSamples(0), before[0]);
        EXPECT_EQ(trackSamples(1), before[1]);
        EXPECT_EQ(window->document().undoManager().undoCount(), 0u);
    }

    TempDir dir;
    std::string path;
    SoundController* window = nullptr;
    // Original samples of the left track (index 0) and the right track (index 1).
    std::vector<float> before[2];
};

// The samples of a file the command-line tool wrote.
std::vector<std::vector<float>> samplesOfFile(const std::string& file)
{
    // Opens the file with the type chosen from its extension and returns one sample vector for
    // each track.
    SoundDocument document;
    std::string error;
    EXPECT_TRUE(document.readFromFile(file, SoundDocument::typeForExtension(file), &error)) << error;
    std::vector<std::vector<float>> tracks;
    for (int32_t t = 0; t < static_cast<int32_t>(document.countOfTracks()); ++t)
        tracks.push_back(document.sampleDataAtOffset(0, static_cast<int32_t>(document.numFrames()), t)
                             .value_or(std::vector<float>()));
    return tracks;
}

// The effect's settings as the tool's --set arguments (those with a script key).
std::string setArguments(const Filter& filter)
{
    // Builds one shell-quoted " --set key=value" pair for each parameter that has a script key, in
    // declaration order. Booleans are written as true or false and every other value through its
    // description.
    std::string arguments;
    const ParameterDeclarations& declarations = filter.parameterDeclarations();
    for (size_t i = 0; i < declarations.size(); ++i) {
        const ParameterDeclaration& d = declarations[i];
        if (d.scriptKey.empty()) continue;
        // The compressor's make-up gain is automatic unless PostGain is given.
        if (d.name == "postGain" && filter.parameterValue("postGainAutomatic").boolean()) continue;
        const ParameterValue v = filter.parameterValue(static_cast<int>(i));
        const std::string text = v.isBoolean() ? (v.boolean() ? "true" : "false") : v.description();
        arguments += " --set " + shellQuote(d.scriptKey + "=" + text);
    }
    return arguments;
}

// The same effect with the same settings run without a window (for effects the
// tool cannot set).
std::vector<std::vector<float>> headlessRun(const std::string& file, const Filter& settings, double start, double end)
{
    // Loads a separate document from the same file and creates a new filter of the same class. It
    // copies every parameter by index and runs the filter over [start, end] on all tracks. The run
    // must report Applied.
    auto document = std::make_shared<SoundDocument>();
    std::string error;
    EXPECT_TRUE(document->readFromFile(file, SoundDocument::typeForExtension(file), &error)) << error;
    FilterPointer filter = FilterCatalogue::createFilter(settings.className());
    for (int i = 0; i < static_cast<int>(settings.parameterDeclarations().size()); ++i)
        EXPECT_TRUE(filter->setParameterValue(i, settings.parameterValue(i)));
    filter->setSource(std::make_shared<DocumentSource>(
        document, SoundSelection{start, end, 0, static_cast<int32_t>(document->countOfTracks())}));
    DocumentFilterController controller(document);
    EXPECT_EQ(filter->run(controller, &error), Filter::Outcome::Applied) << error;
    std::vector<std::vector<float>> tracks;
    for (int32_t t = 0; t < static_cast<int32_t>(document->countOfTracks()); ++t)
        tracks.push_back(document->sampleDataAtOffset(0, static_cast<int32_t>(document->numFrames()), t)
                             .value_or(std::vector<float>()));
    return tracks;
}

} // namespace

// For each effect: clear undo, select 0.25–0.75 s on both tracks, trigger the menu item, type one
// value and press Return. Then the result is checked against an independent run with the same
// settings.
TEST_F(EffectsWindow, AValueTypedInTheDialogGivesWhatTheToolGivesForIt)
{
    struct Case {
        const char* action;
        const char* className;
        const char* control;   // accessible name; null: the effect has no dialog
        const char* typed;
        const char* undoName;
        bool viaTool;          // false: the tool cannot set it; compared with a run without window
    };
    // The control names are accessible names looked up through controlNamed. The undo names are
    // the titles expected in the undo history.
    const Case cases[] = {
        {"amplifyVolume", "AmplifyVolume", "Gain", "-6", "Amplify", true},
        {"normalize", "Normalize", "Peak level", "-3", "Normalize", true},
        {"fadeIn", "FadeIn", nullptr, nullptr, "Fade In", true},
        {"lowPass", "LowPassFilter", "Cut-off frequency", "1000", "Low Pass", true},
        {"delay", "DelayEcho", "Delay", "0.05", "Delay", true},
        {"compressor", "Compressor", "Threshold", "-30", "Compressor", true},
        {"eq3band", "Eq3Band", "Low", "6", "3-Band Equalizer", false},
        {"loudnessNormalize", "LoudnessNormalize", "Target loudness", "-20", "Loudness Normalize", true},
        {"changePitch", "ChangePitch", "Semitones", "-5", "Change Pitch", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Clearing the history makes the expected undo count of 1 belong to this case alone.
        window->document().undoManager().removeAllActions();
        window->setSelection({0.25, 0.75, 0, 2});
        window->action(c.action)->trigger();
        settle();
        EffectDialog* dialog = openDialog(window);
        if (c.control) {
            ASSERT_NE(dialog, nullptr);
            // The dialog must be window-modal, that is, modal to this document window only.
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
            QWidget* control = dialog->controlNamed(c.control);
            ASSERT_NE(control, nullptr);
            QWidget* field = typingField(control);
            ASSERT_NE(field, nullptr);
            typeInto(field, c.typed);
            // Return acts as OK: the effect is applied and the dialog closes.
            QTest::keyClick(field, Qt::Key_Return);
            settle();
            EXPECT_EQ(openDialog(window), nullptr) << "Return is OK";
        } else {
            EXPECT_EQ(dialog, nullptr) << "an effect without settings runs at once";
        }
        // The filter that just ran is kept as the window's last filter. Its settings drive the
        // comparison run.
        ASSERT_NE(window->lastFilter(), nullptr);
        EXPECT_EQ(window->lastFilter()->className(), c.className);
        EXPECT_EQ(window->document().undoManager().undoCount(), 1u);
        EXPECT_EQ(window->document().undoManager().undoActionName(), c.undoName);
        // Applying an effect must leave the selection where it was.
        EXPECT_DOUBLE_EQ(window->selection().startTime, 0.25);
        EXPECT_DOUBLE_EQ(window->selection().endTime, 0.75);

        std::vector<std::vector<float>> expected;
        if (c.viaTool) {
            const std::string out = dir.file(std::string(c.className) + ".wav");
            // Runs the command-line tool on the same source file, with the same range and the
            // dialog's final settings, and writes its result to a file of its own.
            const CliResult r = cli("apply " + shellQuote(path) + " " + shellQuote(out) + " --effect " + c.className +
                                    " --start 0.25 --end 0.75" + setArguments(*window->lastFilter()));
            ASSERT_EQ(r.status, 0) << r.out;
            expected = samplesOfFile(out);
        } else {
            expected = headlessRun(path, *window->lastFilter(), 0.25, 0.75);
        }
        ASSERT_EQ(expected.size(), 2u);
        // The tool's file holds 16-bit samples: within half a step, and a little.
        const double tolerance = c.viaTool ? 1.0 / 32768.0 : 0.0;
        for (int32_t t = 0; t < 2; ++t) {
            const std::vector<float> got = trackSamples(t);
            ASSERT_EQ(got.size(), expected[static_cast<size_t>(t)].size());
            // Differing samples are counted so that each track reports a single failure instead of
            // one per sample.
            int differing = 0;
            for (size_t k = 0; k < got.size(); ++k)
                if (std::fabs(got[k] - expected[static_cast<size_t>(t)][k]) > tolerance) ++differing;
            EXPECT_EQ(differing, 0) << "track " << t;
        }
        // Guards against a comparison that passed only because neither run changed anything.
        EXPECT_NE(trackSamples(0), before[0]) << "the effect changed something";

        // One undo must restore both tracks exactly.
        window->undo();
        EXPECT_EQ(trackSamples(0), before[0]);
        EXPECT_EQ(trackSamples(1), before[1]);
    }
    // What was typed is remembered.
    EXPECT_FLOAT_EQ(static_cast<float>(store().doubleForKey("filter.amplifyVolume.gain")), -6.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(store().doubleForKey("filter.lowPassFilter.frequency")), 1000.0f);
}

// Opens every Effects menu item whose text ends in "..." and checks that a dialog comes up with
// accessible names on its controls. Escape must close it with nothing applied.
TEST_F(EffectsWindow, EveryDialogOpensFromTheMenuWithNamedControlsAndCancelChangesNothing)
{
    // Noise Reduction opens its dialog once a noise profile is kept.
    window->setSelection({0.0, 0.5, 0, 2});
    window->action("getNoiseProfile")->trigger();
    settle();
    int dialogs = 0;
    for (QAction* item : window->menuBar()->actions()) {
        // Mnemonic ampersands are dropped so the menu title matches whatever its shortcut letter
        // is.
        if (item->text().remove('&') != "Effects") continue;
        for (QAction* effect : item->menu()->actions()) {
            // Items without an ellipsis run at once and are skipped here.
            if (effect->isSeparator() || !effect->text().endsWith("...")) continue;
            SCOPED_TRACE(effect->text().toStdString());
            window->setSelection({0.1, 0.2, 0, 2});
            effect->trigger();
            settle();
            EffectDialog* dialog = openDialog(window);
            ASSERT_NE(dialog, nullptr);
            ++dialogs;
            EXPECT_FALSE(dialog->windowTitle().endsWith("..."));
            for (QWidget* w : dialog->findChildren<QWidget*>()) {
                // Only controls a user can focus need a name. Hidden widgets and labels are
                // ignored.
                if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(dialog) || w->inherits("QLabel")) continue;
                // The inner editors of spin boxes and combo boxes are skipped, since their parent
                // control carries the name.
                if (w->parent() && (w->parent()->inherits("QAbstractSpinBox") || w->parent()->inherits("QComboBox"))) continue;
                EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
            }
            QTest::keyClick(dialog, Qt::Key_Escape);
            settle();
            EXPECT_EQ(openDialog(window), nullptr);
        }
    }
    // The count of dialog items in the Effects menu. Adding or removing one changes this number.
    EXPECT_EQ(dialogs, 23);
    expectUnchanged();
    // Repeat Last stays disabled because no effect was applied.
    EXPECT_FALSE(window->action("lastFilter")->isEnabled()) << "nothing ran";
}

// Escape after typing -12 must still store the typed gain but leave the document and the last
// filter untouched.
TEST_F(EffectsWindow, CancelStoresTheEditedSettingsButLeavesTheDocument)
{
    window->setSelection({0.25, 0.75, 0, 2});
    EffectDialog* dialog = open("amplifyVolume");
    ASSERT_NE(dialog, nullptr);
    QWidget* field = typingField(dialog->controlNamed("Gain"));
    typeInto(field, "-12");
    QTest::keyClick(dialog, Qt::Key_Escape);   // the field being typed in still gives up its value
    settle();
    EXPECT_EQ(openDialog(window), nullptr);
    expectUnchanged();
    EXPECT_EQ(window->lastFilter(), nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(store().doubleForKey("filter.amplifyVolume.gain")), -12.0f);

    // The next use starts from them.
    dialog = open("amplifyVolume");
    ASSERT_NE(dialog, nullptr);
    auto* level = dynamic_cast<LevelField*>(dialog->controlNamed("Gain"));
    ASSERT_NE(level, nullptr);
    EXPECT_DOUBLE_EQ(level->level(), -12.0);
    EXPECT_EQ(level->decibelField()->text(), "-12");
    // The reopened control shows -12 dB as 10^(-12/20) ≈ 0.2512: 25.1 in the percent field and
    // ×0.251 in the factor label.
    EXPECT_EQ(level->percentField()->text(), "25.1");
    EXPECT_EQ(level->factorLabel()->text(), QString::fromUtf8("×0.251"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
}

// Amplify at -6 dB runs once on 0.5–0.75 s through the OK button. Then Ctrl+Shift+R on 0–0.1 s
// must repeat it with no dialog and add a second "Amplify" undo entry.
TEST_F(EffectsWindow, RepeatLastRunsTheSameSettingsOnTheNewSelectionWithoutADialog)
{
    EXPECT_FALSE(window->action("lastFilter")->isEnabled());
    window->setSelection({0.5, 0.75, 0, 2});
    EffectDialog* dialog = open("amplifyVolume");
    ASSERT_NE(dialog, nullptr);
    typeInto(typingField(dialog->controlNamed("Gain")), "-6");
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(window->action("lastFilter")->isEnabled());
    EXPECT_EQ(window->commandTitle("lastFilter"), "Repeat Amplify");

    const std::vector<float> afterFirst = trackSamples(0);
    window->setSelection({0.0, 0.1, 0, 2});
    window->activateWindow();
    settle();
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);   // Repeat Last's key
    settle();
    EXPECT_EQ(openDialog(window), nullptr);
    EXPECT_EQ(window->document().undoManager().undoCount(), 2u);
    EXPECT_EQ(window->document().undoManager().undoActionName(), "Amplify");
    const std::vector<float> left = trackSamples(0);
    // -6 dB is a factor of 10^(-6/20) ≈ 0.5012.
    const double factor = std::pow(10.0, -6.0 / 20.0);
    // The first 4410 frames (0.1 s) are scaled from the originals. Every later frame keeps what
    // the first run left.
    for (int k = 0; k < 4410; ++k) ASSERT_NEAR(left[k], before[0][k] * factor, 1e-6) << k;
    for (int k = 4410; k < kRate; ++k) ASSERT_EQ(left[k], afterFirst[k]) << k;

    // With only a cursor, repeating does not take the whole sound.
    window->setSelection({0.3, 0.3, 0, 2});
    window->action("lastFilter")->trigger();
    settle();
    EXPECT_EQ(trackSamples(0), left);
    EXPECT_DOUBLE_EQ(window->selection().endTime, 0.3);
}

// With only a cursor at 0.3 s, Invert widens the selection to the whole second and negates every
// sample of both tracks exactly.
TEST_F(EffectsWindow, AnEffectChosenWithNothingSelectedTakesTheWholeSound)
{
    window->setSelection({0.3, 0.3, 0, 2});
    window->action("invert")->trigger();
    settle();
    EXPECT_DOUBLE_EQ(window->selection().startTime, 0.0);
    EXPECT_DOUBLE_EQ(window->selection().endTime, 1.0);
    for (int32_t t = 0; t < 2; ++t) {
        const std::vector<float> samples = trackSamples(t);
        for (int k = 0; k < kRate; ++k) ASSERT_EQ(samples[k], -before[t][k]) << t << " " << k;
    }
    EXPECT_EQ(window->document().undoManager().undoActionName(), "Invert");
}

// Plays a live preview on an added null output device and changes the gain while it plays. The
// device's peak must reflect each setting in turn, and OK must apply the effect and end the
// preview.
TEST_F(EffectsWindow, APreviewHearsAChangedSettingAndOKStopsIt)
{
    // A longer sound, so the change is heard long before the end.
    window->close();
    settle();
    path = dir.file("long.wav");
    // Twenty seconds, so the preview cannot reach the end while the setting is changed.
    writeTestWave(path, kRate * 20);
    std::string error;
    window = AurovelApp::instance()->openFile(path, &error);
    ASSERT_NE(window, nullptr) << error;
    window->show();
    settle();
    // A device of its own, whose largest sample so far is this preview's.
    AudioHardware& hardware = AudioHardware::defaultHardware();
    auto* null = dynamic_cast<NullAudioBackend*>(&hardware.backend());
    ASSERT_NE(null, nullptr);
    const uint32_t id = null->addDevice({.uniqueIdentifier = "null:effects-preview", .name = "Preview Output", .side = 0});
    // The device is only usable once the hardware list reports it, which can take up to 10 s here.
    ASSERT_TRUE(waitFor([&] { return hardware.findDeviceForID(id) != nullptr; }, 10));
    hardware.setOutputDevice(hardware.findDeviceForID(id));
    // Its destructor resets the output device and removes the added device, even when an assertion
    // leaves the test early.
    struct Restore {
        AudioHardware& hardware;
        NullAudioBackend* null;
        uint32_t id;
        ~Restore()
        {
            hardware.setOutputDevice(nullptr);
            null->removeDevice(id);
            settle();
        }
    } restore{hardware, null, id};

    window->setSelection({0.0, 20.0, 0, 2});
    EffectDialog* dialog = open("amplifyVolume");
    ASSERT_NE(dialog, nullptr);
    QWidget* field = typingField(dialog->controlNamed("Gain"));
    typeInto(field, "-40");
    // Tab moves focus off the field, which commits the typed value to the filter, as the assertion
    // below checks.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_DOUBLE_EQ(dialog->filter().parameterValue("gain").number(), -40.0);

    // The new device has played nothing yet, so its peak starts at zero.
    ASSERT_EQ(null->outputPeak(id), 0.0f);
    QTest::mouseClick(dialog->previewButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog->filter().isPreviewing());
    EXPECT_TRUE(dialog->previewButton()->isChecked());
    // Progress is measured from the frame count at the moment the preview starts.
    const uint64_t started = null->framesProcessed(id);
    ASSERT_TRUE(waitFor([&] { return null->framesProcessed(id) > started + 20000; }, 30));
    // -40 dB is a factor of 0.01, so the left peak of 0.3 plays at about 0.003, below the 0.009
    // bound.
    EXPECT_LT(null->outputPeak(id), 0.3 * 0.02 * 1.5) << "played at -40 dB";

    typeInto(field, "-6");
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(dialog->filter().isPreviewing());
    // -6 dB plays the left peak at about 0.150. Since the peak only ever grows and the earlier
    // playback stayed under 0.009, passing 0.135 can only come from the new setting.
    EXPECT_TRUE(waitFor([&] { return null->outputPeak(id) > 0.3 * 0.5 * 0.9; }, 30)) << "the change is heard";

    Filter* filter = &dialog->filter();
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(openDialog(window), nullptr);
    // The applied filter is the very object the dialog previewed with, not a copy.
    ASSERT_EQ(window->lastFilter(), filter);
    EXPECT_FALSE(filter->isPreviewing()) << "OK stops the preview";
    EXPECT_EQ(filter->previewPlayer(), nullptr);
    const std::vector<float> left = trackSamples(0);
    // With a 20-second selection, the first 1000 frames must carry the last setting, -6 dB.
    for (int k = 0; k < 1000; ++k) ASSERT_NEAR(left[k], before[0][k] * std::pow(10.0, -6.0 / 20.0), 1e-6) << k;
    EXPECT_EQ(window->document().undoManager().undoCount(), 1u);
}

// Covers saving a compressor preset under a typed name, refusing a path-like name, choosing the
// preset again to restore its value, remembering it across Cancel, and deleting it after a
// confirmation.
TEST_F(EffectsWindow, PresetsAreSavedChosenAndDeleted)
{
    window->setSelection({0.25, 0.75, 0, 2});
    EffectDialog* dialog = open("compressor");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->presetButton()->isVisible());
    QWidget* threshold = typingField(dialog->controlNamed("Threshold"));
    typeInto(threshold, "-30");
    QTest::keyClick(threshold, Qt::Key_Tab);

    // Save Preset... asks for a name in a panel of its own.
    dialog->choosePreset(Preset::kSaveNewPresetIndex);
    settle();
    auto* panel = dialog->findChild<QInputDialog*>("presetNamePanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->textValue(), "Untitled Preset");
    panel->setTextValue("Loud");
    panel->accept();
    settle();
    // Presets are stored under the presets folder, in a subfolder named for the effect, as a file
    // named for the preset.
    const std::string file = dir.file("Compressor/Loud");
    ASSERT_TRUE(std::filesystem::exists(file));
    // The saved file must be exactly 50 bytes.
    EXPECT_EQ(std::filesystem::file_size(file), 50u);
    EXPECT_TRUE(dialog->presetButton()->text().contains("Loud"));
    bool listed = false;
    // The new preset must be listed in the menu and checked there.
    for (QAction* a : dialog->presetMenu()->actions()) listed = listed || (a->text() == "Loud" && a->isChecked());
    EXPECT_TRUE(listed);

    // A name that is not a plain file name is refused with a reason; nothing is written.
    EXPECT_FALSE(dialog->saveNewPreset("../Escaped"));
    EXPECT_TRUE(dialog->errorLabel()->isVisibleTo(dialog));
    // From the Compressor folder, "../Escaped" would land directly in the presets folder, so that
    // is the file that must not exist.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Escaped")));
    EXPECT_TRUE(dialog->presetButton()->text().contains("Loud")) << "the selection stays";

    // No preset, another threshold, then the preset again brings -30 back.
    dialog->choosePreset(Preset::kNoPresetIndex);
    typeInto(threshold, "-10");
    QTest::keyClick(threshold, Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(dialog->filter().parameterValue("threshold").number(), -10.0);
    // Choosing the saved preset restores -30 both in the filter and in the visible field.
    dialog->choosePreset(Preset::kFirstPresetIndex);
    EXPECT_DOUBLE_EQ(dialog->filter().parameterValue("threshold").number(), -30.0);
    EXPECT_EQ(static_cast<QLineEdit*>(threshold)->text(), "-30");

    // Cancel remembers the selected preset for the next time.
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
    // Escape stores the chosen preset's name under the compressor's preset key, and the reopened
    // dialog selects it again.
    EXPECT_EQ(store().stringForKey("filter.compressor.preset"), "Loud");
    dialog = open("compressor");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->presetButton()->text().contains("Loud"));

    // Deleting asks first.
    dialog->askToDeletePreset();
    settle();
    auto* alert = dialog->findChild<QMessageBox*>("deletePresetAlert");
    ASSERT_NE(alert, nullptr);
    // Yes in the confirmation deletes the file and takes the preset off the button and out of the
    // menu.
    alert->button(QMessageBox::Yes)->click();
    settle();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(dialog->presetButton()->text().contains("Loud"));
    for (QAction* a : dialog->presetMenu()->actions()) EXPECT_NE(a->text(), "Loud");
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
    // Once the preset is deleted, closing the dialog removes the stored preset key as well.
    EXPECT_FALSE(store().objectExists("filter.compressor.preset"));
    expectUnchanged();
}

TEST_F(EffectsWindow, HelpOpensTheEffectsPageInTheHelpFolder)
{
    std::vector<QUrl> opened;
    // The recorder replaces the URL opener and reports success, so the test only collects the URLs
    // instead of opening them.
    EffectDialog::setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    EffectDialog* dialog = open("normalize");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->helpButton()->isEnabled());
    QTest::mouseClick(dialog->helpButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    // The URL points to a local file: the reference page named after the effect, inside the help
    // folder.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(helpFolder() + "/reference/filter_normalize.html"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();

    dialog = open("addNoise");
    ASSERT_NE(dialog, nullptr);
    // An effect without a help page shows a disabled Help button.
    EXPECT_FALSE(dialog->helpButton()->isEnabled()) << "no page for this one";
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
    expectUnchanged();
}

// Change Tempo at 200 over 0.25–0.75 s must shorten the sound and the selection. Undo must restore
// both.
TEST_F(EffectsWindow, ChangeTempoShortensTheSelectionAndUndoBringsItBack)
{
    window->setSelection({0.25, 0.75, 0, 2});
    EffectDialog* dialog = open("changeTempo");
    ASSERT_NE(dialog, nullptr);
    QWidget* control = dialog->controlNamed("Tempo");
    ASSERT_NE(control, nullptr);
    QWidget* field = typingField(control);
    ASSERT_NE(field, nullptr);
    typeInto(field, "200");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(openDialog(window), nullptr);
    // Half a second at twice the tempo: a quarter of a second, the rest kept.
    EXPECT_EQ(window->document().numFrames(), kRate - kRate / 4);
    EXPECT_DOUBLE_EQ(window->selection().startTime, 0.25);
    EXPECT_NEAR(window->selection().endTime, 0.5, 1.0 / kRate);
    EXPECT_EQ(window->document().undoManager().undoActionName(), "Change Tempo");
    const std::vector<float> after = trackSamples(0);
    // The 11025 frames before the selection are untouched.
    EXPECT_TRUE(std::equal(before[0].begin(), before[0].begin() + kRate / 4, after.begin()));
    EXPECT_FLOAT_EQ(static_cast<float>(store().doubleForKey("filter.changeTempo.tempo")), 200.0f);
    window->undo();
    EXPECT_EQ(trackSamples(0), before[0]);
    EXPECT_DOUBLE_EQ(window->selection().endTime, 0.75);
}
