// Opening a file that cannot say what its samples are: the editor asks, and
// opens it as the user answers, or not at all.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <unistd.h>

#include "TestSupport.h"
#include "app/AssumedFormatDialog.h"
#include "app/AurovelApp.h"
#include "app/SoundController.h"
#include "document/SoundDocument.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Finds a control by its accessible name rather than by its type or position, so a change of
// layout does not break the lookup. Returns null when no child of type Control has that name, and
// each caller turns that into a failed assertion.
template <class Control>
Control* named(QWidget* dialog, const char* name)
{
    for (Control* control : dialog->findChildren<Control*>()) {
        if (control->accessibleName() == name) return control;
    }
    return nullptr;
}

// Answers the dialog the next open shows: fills it in with `answer`, then presses `button`.
void answerNextDialog(const std::function<void(QWidget*)>& answer, const char* button)
{
    // The zero-delay timer fires only once the event loop runs again. That happens inside the
    // modal dialog's own loop, which the caller's next open call starts, so by then the dialog is
    // the active modal widget.
    QTimer::singleShot(0, [=] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        answer(dialog);
        QAbstractButton* press = named<QAbstractButton>(dialog, button);
        ASSERT_TRUE(press);
        // A real mouse click goes through the button's own signals, the same path the user takes,
        // instead of calling accept or reject directly.
        QTest::mouseClick(press, Qt::LeftButton);
    });
}

} // namespace

TEST(AssumedFormatDialog, GivesTheFormatItsControlsShow)
{
    AssumedFormatDialog dialog("bare.sd2");
    auto* rate = named<QDoubleSpinBox>(&dialog, "Sample rate");
    auto* size = named<QComboBox>(&dialog, "Sample size");
    auto* channels = named<QSpinBox>(&dialog, "Channels");
    ASSERT_TRUE(rate && size && channels);
    // Before any edit the dialog offers 44100 Hz, 16-bit samples and two channels.
    auto format = dialog.format();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleRate, 44100.0);
    EXPECT_EQ(format->sampleSize, 16);
    EXPECT_EQ(format->channels, 2);

    rate->setValue(22050.5);
    // The size box holds the bit depth as item data, so findData(24) picks the 24-bit entry
    // whatever its text or position.
    size->setCurrentIndex(size->findData(24));
    channels->setValue(6);
    format = dialog.format();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleRate, 22050.5);
    EXPECT_EQ(format->sampleSize, 24);
    EXPECT_EQ(format->channels, 6);
    // The controls cannot go beyond what the engine reads.
    rate->setValue(1e12);
    EXPECT_EQ(dialog.format()->sampleRate, 10000000.0);
}

TEST(AssumedFormatDialog, OpeningAsksOnlyWhenTheFileCannotSay)
{
    TempDir dir;
    const std::string bare = dir.file("bare.sd2");
    // 4000 bytes of 0x11 carry no header, so nothing in the file tells the sample layout and the
    // open has to ask.
    writeFileBytes(bare, std::vector<uint8_t>(4000, 0x11));
    AurovelApp& app = *AurovelApp::instance();
    std::string error;

    // Cancel gives a null window with an empty error: turning the question down is not a failure.
    answerNextDialog([](QWidget*) {}, "Cancel");
    EXPECT_EQ(app.openFileAsking(bare, &error), nullptr);
    EXPECT_TRUE(error.empty()) << error;

    answerNextDialog(
        [](QWidget* dialog) {
            named<QDoubleSpinBox>(dialog, "Sample rate")->setValue(32000);
            named<QSpinBox>(dialog, "Channels")->setValue(1);
        },
        "Open");
    // With the default 16-bit size and one channel, 4000 bytes give 4000 / 2 / 1 = 2000 frames, as
    // the check below expects.
    SoundController* window = app.openFileAsking(bare, &error);
    ASSERT_TRUE(window) << error;
    EXPECT_EQ(window->document().sampleRate(), 32000.0);
    EXPECT_EQ(window->document().countOfTracks(), 1u);
    EXPECT_EQ(window->document().numFrames(), 2000);
    window->close();

    // A file that says what it is, or is simply broken, opens or fails without a question.
    const std::string junk = dir.file("junk.wav");
    // 64 bytes of text under a .wav name claim a format but fail to read, so an error comes back
    // and no answer is queued; a dialog shown here would have nothing to answer it.
    writeFileBytes(junk, std::vector<uint8_t>(64, 'j'));
    EXPECT_EQ(app.openFileAsking(junk, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(AssumedFormatDialog, SitsOverTheActiveWindow)
{
    TempDir dir;
    AurovelApp& app = *AurovelApp::instance();
    SoundController* window = app.newDocument();
    ASSERT_TRUE(window);
    window->activateWindow();
    // The window must be active before the open, because the test then checks that the dialog's
    // parent is this window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const std::string bare = dir.file("bare.sd2");
    writeFileBytes(bare, std::vector<uint8_t>(4000, 0x11));
    QWidget* parent = nullptr;
    answerNextDialog([&](QWidget* dialog) { parent = dialog->parentWidget(); }, "Cancel");
    std::string error;
    EXPECT_EQ(app.openFileAsking(bare, &error), nullptr);
    EXPECT_EQ(parent, window);
    window->close();
    // Lets the closed window's pending events run before the next test starts.
    QApplication::processEvents();
}
