// Noise reduction and click removal from the Effects menu: Get Noise Profile on a
// stretch of noise, then the dialog's OK; the alerts without a profile.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <cmath>
#include <numbers>

#include "TestSupport.h"
#include "WaveFileWriter.h"
#include "app/AurovelApp.h"
#include "app/EffectDialog.h"
#include "app/SoundController.h"
#include "document/SoundDocument.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"
#include "filters/NoiseReduction.h"
#include "foundation/Defaults.h"
#include "foundation/UndoManager.h"
#include "settings/ApplicationSettings.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// All generated sound uses this rate, so kRate frames is one second and kRate / 2 frames is the
// half second where the tone starts.
constexpr int kRate = 44100;

// Stereo: half a second of hiss alone, then a 440 Hz tone over the hiss.
void writeNoisyTone(const std::string& path, int frames)
{
    // A fixed seed makes the linear congruential sequence, and so the hiss, the same on every run.
    // The lambda captures x by reference, so each call advances it once for each frame and channel
    // that writeWave16 asks for.
    uint32_t x = 12345;
    writeWave16(path, frames, 2, [&](int f, int) {
        x = x * 1664525u + 1013904223u;
        // The top 24 bits of x divided by 2^24 lie in 0 .. 1. Shifted by 0.5 and scaled by 0.01,
        // the hiss stays within about ±0.005 of full scale.
        const double hiss = 0.01 * (static_cast<double>(x >> 8) / 16777216.0 - 0.5);
        const double t = static_cast<double>(f) / kRate;
        const double tone = f >= kRate / 2 ? 0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t) : 0.0;
        // Both channels use the same formula but take successive draws of x, so the two tracks
        // hold different hiss.
        return static_cast<int16_t>(std::lround((tone + hiss) * 32767.0));
    });
}

// Pumps events, then flushes deferred deletes so that closed dialogs and boxes are gone before a
// test looks for them, then pumps again for whatever the deletions posted.
void settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

Defaults& store()
{
    return ApplicationSettings::standard().store();
}

// Removes each stored default of the two cleanup effects, so a value saved by one test's dialog
// does not become the next test's starting value. It runs both before and after each test.
void forgetSettings()
{
    for (const char* name : {"NoiseReduction", "ClickRemoval"}) {
        for (const ParameterDeclaration& p : FilterCatalogue::descriptionForClassName(name)->parameters)
            if (!p.defaultsKey.empty()) store().removeObjectForKey(p.defaultsKey);
    }
}

class CleanupWindow : public ::testing::Test {
protected:
    // The file lasts one second: half a second of hiss, then the tone over the hiss. `before`
    // keeps both tracks as opened, so a refused or cancelled effect can be shown to have changed
    // nothing.
    void SetUp() override
    {
        forgetSettings();
        path = dir.file("noisy.wav");
        writeNoisyTone(path, kRate);
        std::string error;
        window = AurovelApp::instance()->openFile(path, &error);
        ASSERT_NE(window, nullptr) << error;
        window->show();
        settle();
        before = samples();
    }
    void TearDown() override
    {
        closeAlerts();
        // Open dialogs are rejected, not accepted, so tearing down applies no effect; the undo
        // history is then cleared before the window closes.
        for (QDialog* dialog : window->findChildren<QDialog*>()) dialog->reject();
        settle();
        window->document().undoManager().removeAllActions();
        window->close();
        settle();
        forgetSettings();
    }
    std::vector<std::vector<float>> samples() const
    {
        const SoundDocument& d = window->document();
        std::vector<std::vector<float>> tracks;
        // A track that cannot be read becomes an empty vector instead of failing here, and the
        // later comparison with `before` then fails.
        for (int32_t t = 0; t < 2; ++t)
            tracks.push_back(d.sampleDataAtOffset(0, static_cast<int32_t>(d.numFrames()), t).value_or(std::vector<float>()));
        return tracks;
    }
    QMessageBox* alert() const
    {
        // Only a visible box counts, because closed boxes can stay among the window's children
        // until they are deleted.
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible()) return box;
        return nullptr;
    }
    void closeAlerts()
    {
        for (QMessageBox* box : window->findChildren<QMessageBox*>()) box->close();
        settle();
    }
    EffectDialog* dialog() const
    {
        for (EffectDialog* d : window->findChildren<EffectDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    }

    TempDir dir;
    std::string path;
    SoundController* window = nullptr;
    std::vector<std::vector<float>> before;
};

} // namespace

TEST_F(CleanupWindow, WithoutAProfileNoiseReductionExplainsAndChangesNothing)
{
    // Nothing selected: Get Noise Profile has nothing to measure.
    window->setSelection({0.0, 0.0, 0, 2});
    // {0.0, 0.0, 0, 2} is an empty range, with start equal to end, over both tracks.
    window->action("getNoiseProfile")->trigger();
    settle();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->text().toStdString(), NoiseReduction::kNoProfileMessage);
    closeAlerts();

    // Half a second of tone over hiss is selected, yet with no kept profile the action shows the
    // alert instead of its dialog.
    window->setSelection({0.5, 1.0, 0, 2});
    window->action("noiseReduction")->trigger();
    settle();
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->text().toStdString(), NoiseReduction::kNoProfileMessage);
    closeAlerts();
    EXPECT_EQ(samples(), before);
    EXPECT_EQ(window->document().undoManager().undoCount(), 0u);
}

TEST_F(CleanupWindow, GetNoiseProfileThenOKReducesTheNoiseAsTheToolDoes)
{
    // The first half second is hiss alone, the stretch the profile is measured from; success shows
    // no alert.
    window->setSelection({0.0, 0.5, 0, 2});
    window->action("getNoiseProfile")->trigger();
    settle();
    EXPECT_EQ(alert(), nullptr);

    // The range to clean overlaps the profile's stretch, running from 0.25 s, inside the hiss, to
    // the end.
    window->setSelection({0.25, 1.0, 0, 2});
    window->action("noiseReduction")->trigger();
    settle();
    EffectDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->controlNamed("Reduction"), nullptr);
    EXPECT_NE(d->controlNamed("Frequency smoothing"), nullptr);
    EXPECT_EQ(d->controlNamed("Profile start"), nullptr) << "the kept profile stands for the range";

    // Escape first: nothing changes.
    QTest::keyClick(d, Qt::Key_Escape);
    // Escape cancels the dialog, so the samples must still equal those read at SetUp.
    settle();
    EXPECT_EQ(samples(), before);

    window->action("noiseReduction")->trigger();
    settle();
    d = dialog();
    ASSERT_NE(d, nullptr);
    // Return accepts the dialog with its default settings, applied as one undo step named after
    // the effect.
    QTest::keyClick(d, Qt::Key_Return);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(window->document().undoManager().undoCount(), 1u);
    EXPECT_EQ(window->document().undoManager().undoActionName(), "Noise Reduction");
    const auto after = samples();
    ASSERT_EQ(after[0].size(), before[0].size());
    EXPECT_NE(after, before);

    // The same run from the command line, with the profile's range given.
    const std::string out = dir.file("out.wav");
    // The command line has no kept profile, so the profile's range, 0 .. 0.5 s, goes in as
    // parameters alongside the same 0.25 .. 1 s range the window used.
    const CliResult r = cli("apply " + shellQuote(path) + " " + shellQuote(out) +
                            " --effect NoiseReduction --start 0.25 --end 1 --set ProfileStart=0 --set ProfileEnd=0.5");
    ASSERT_EQ(r.status, 0) << r.out;
    SoundDocument tool;
    std::string error;
    ASSERT_TRUE(tool.readFromFile(out, SoundDocument::typeForExtension(out), &error)) << error;
    for (int32_t t = 0; t < 2; ++t) {
        const auto expected = tool.sampleDataAtOffset(0, static_cast<int32_t>(tool.numFrames()), t).value();
        ASSERT_EQ(expected.size(), after[static_cast<size_t>(t)].size());
        int differing = 0;
        // The tolerance is one 16-bit step, 1/32768, because one result was written to a file and
        // read back before the comparison.
        for (size_t k = 0; k < expected.size(); ++k)
            if (std::fabs(expected[k] - after[static_cast<size_t>(t)][k]) > 1.0 / 32768.0) ++differing;
        EXPECT_EQ(differing, 0) << "track " << t;
    }

    // One undo brings back every sample exactly as opened.
    window->undo();
    EXPECT_EQ(samples(), before);
}
