/*
 * Drives the editor's save paths through real Qt modal dialogs. The save panel, alerts and option
 * sheets run their own modal loops, and the triggering call blocks until they close, so each test
 * arms a timer-based answerer before it triggers an action. The fixture writes an 800-frame mono
 * WAVE file and opens it as a window. pretendReadFromWavPack then relabels that document as coming
 * from a type that can be read but not written. Further tests cover the title's unsaved-changes
 * marker, File menu keys and mnemonics, speaker names on surround rulers, when start-up alerts are
 * shown, and when the log reaches stderr.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "TestSupport.h"
#include "WaveFileWriter.h"
#include "app/AurovelApp.h"
#include "app/SoundController.h"
#include "app/VerticalRuler.h"
#include "document/SoundDocument.h"
#include "file/Metadata.h"
#include "foundation/Log.h"
#include "values/SoundSelection.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A 16-bit mono WAVE file of `frames` rising samples.
void writeMonoWave(const std::string& path, int frames)
{
    // Frame f holds f*100 passed through uint16_t before int16_t, so frame 3 holds 300; every
    // channel gets the same value.
    writeWave16(path, frames, 1, [](int f, int) { return static_cast<int16_t>(static_cast<uint16_t>(f * 100)); }, 8000);
}

std::string contents(const std::string& path)
{
    // Reads the whole file as bytes; a path that cannot be opened gives an empty string, since
    // both iterators are at the end from the start.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `answer` on the next modal window that opens (a panel or an alert),
// which it must close.
void answerNextModal(std::function<void(QWidget*)> answer)
{
    // The poller lives in a shared_ptr so the timers it re-arms can hold it; setting *poll to
    // nullptr after one answer stops the polling and releases the lambda holding that pointer.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, poll] {
        // Any active modal widget is taken, so callers arm this just before the action that opens
        // the one they expect; otherwise it checks again every 10 ms.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answer(modal);
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(10, [poll] { if (*poll) (*poll)(); });
    };
    // The first check runs on the next event-loop turn, which falls inside the modal loop of a
    // dialog that the caller opens right after arming.
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

// Types `name` into the save panel with the filter of `type` and accepts it.
void answerSavePanel(const QString& name, const QString& type, bool* shown)
{
    // Fails through ASSERT_NE if the first modal is not a QFileDialog; *shown lets the test tell a
    // panel that was answered from one that never opened.
    answerNextModal([=](QWidget* modal) {
        auto* panel = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(panel, nullptr);
        *shown = true;
        // Matching on the type followed by " (" keeps a filter such as "Wave Audio (...)" from
        // matching a longer name that starts with the same words.
        for (const QString& filter : panel->nameFilters())
            if (filter.startsWith(type + " (")) panel->selectNameFilter(filter);
        panel->selectFile(name);
        // accept is invoked through the meta-object, as a confirming click would do.
        QMetaObject::invokeMethod(panel, "accept");
    });
}

// Each test starts from a freshly written take.wav opened as a window; TearDown closes it and
// processes events so the close completes before the next test.
class SaveWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string wave = dir.file("take.wav");
        writeMonoWave(wave, 800);
        std::string error;
        // On failure openFile returns null and fills `error`, which the assertion prints.
        window = AurovelApp::instance()->openFile(wave, &error);
        ASSERT_NE(window, nullptr) << error;
    }
    void TearDown() override
    {
        if (window) {
            window->close();
            QApplication::processEvents();
        }
    }
    // The document as if it had been read from a WavPack file (a type read
    // only) at `path`.
    void pretendReadFromWavPack(const std::string& path)
    {
        // Real bytes are written so the tests can compare the file before and after a save and
        // show it was left untouched.
        std::ofstream(path, std::ios::binary) << "wvpk a WavPack file's bytes";
        window->document().setFileName(path);
        window->document().setFileType("WavPack Audio");
    }

    TempDir dir;
    SoundController* window = nullptr;
};

} // namespace

// Save on a read-only type opens a panel instead of writing; closing that panel cancels it, so
// saveDocument returns false and the file keeps its bytes.
TEST_F(SaveWindow, SaveOfAReadOnlyTypeAsksForANameAndKeepsTheFile)
{
    const std::string song = dir.file("song.wv");
    pretendReadFromWavPack(song);
    const std::string before = contents(song);

    bool shown = false;
    answerNextModal([&](QWidget* modal) {
        shown = qobject_cast<QFileDialog*>(modal) != nullptr;
        modal->close();
    });
    EXPECT_FALSE(window->saveDocument());
    EXPECT_TRUE(shown);
    EXPECT_EQ(contents(song), before);

    // A name whose extension is WavPack's gets the alert, and nothing is written.
    QString title;
    QString text;
    shown = false;
    // The Wave filter is chosen, yet the .wv name still brings the alert, so the extension wins
    // over the filter here.
    answerSavePanel(QString::fromStdString(dir.file("other.wv")), "Wave Audio", &shown);
    // The alert's answerer is armed one event-loop turn later than the panel's, so the panel is
    // answered first and this poller is left waiting for the alert.
    QTimer::singleShot(0, [&] {
        answerNextModal([&](QWidget* modal) {
            title = modal->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
            modal->close();
        });
    });
    // trigger returns nothing, so the outcome is read from `shown`, `title`, `text` and the file
    // system.
    window->action("save")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(title.toStdString(), "WavPack Encoding Not Supported");
    EXPECT_EQ(text.toStdString(), "This version of Aurovel does not support saving in WavPack format.");
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.wv")));
    // After the refusal the document still names the original .wv file.
    EXPECT_EQ(window->document().fileName(), song);

    // A plain name takes the chosen filter's type and extension.
    answerSavePanel(QString::fromStdString(dir.file("copy")), "Wave Audio", &shown);
    window->action("save")->trigger();
    EXPECT_EQ(window->document().fileName(), dir.file("copy.wav"));
    EXPECT_EQ(window->document().fileType(), "Wave Audio");
    EXPECT_EQ(contents(dir.file("copy.wav")).substr(0, 4), "RIFF");
    EXPECT_EQ(contents(song), before);
}

TEST_F(SaveWindow, SaveAsAnEncodedTypeAsksForItsOptions)
{
    // Escape in the options sheet writes nothing; OK with a level typed writes the
    // file with it, and a second Save does not ask again.
    struct Answer {
        const char* level;   // typed into the level field, or null for Escape
        bool written;
    } const answers[] = {{nullptr, false}, {"8", true}};
    const std::string flac = dir.file("song.flac");
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.level ? a.level : "Escape");
        bool shown = false;
        QString title;
        // The .flac name with the Wave filter still gives the FLAC options sheet, whose title is
        // checked below.
        answerSavePanel(QString::fromStdString(flac), "Wave Audio", &shown);
        QTimer::singleShot(0, [&] {
            answerNextModal([&](QWidget* modal) {
                title = modal->windowTitle();
                if (!a.level) {
                    QTest::keyClick(modal, Qt::Key_Escape);
                    return;
                }
                // Only the field named "Compression level" is typed into; selectAll lets the typed
                // level replace the current text, and Return accepts the sheet.
                for (auto* edit : modal->findChildren<QLineEdit*>()) {
                    if (edit->accessibleName() != "Compression level") continue;
                    edit->selectAll();
                    QTest::keyClicks(edit, a.level);
                    QTest::keyClick(edit, Qt::Key_Return);
                }
            });
        });
        window->action("saveAs")->trigger();
        EXPECT_TRUE(shown);
        EXPECT_EQ(title.toStdString(), "FLAC Audio Options");
        EXPECT_EQ(std::filesystem::exists(flac), a.written);
    }
    // After both passes the document has taken the FLAC type, the file starts with "fLaC", and
    // level 8 is stored in the metadata.
    EXPECT_EQ(window->document().fileType(), "FLAC Audio");
    EXPECT_EQ(contents(flac).substr(0, 4), "fLaC");
    EXPECT_EQ(metadataDouble(window->document().metadata(), "encoder level"), 8.0);
    EXPECT_FALSE(window->document().showOptionsWindowOnSave());
    EXPECT_TRUE(window->saveDocument());   // no sheet: it would wait for an answer
}

TEST_F(SaveWindow, TheSavePanelOffersOnlyWritableTypes)
{
    QStringList filters;
    answerNextModal([&](QWidget* modal) {
        if (auto* panel = qobject_cast<QFileDialog*>(modal)) filters = panel->nameFilters();
        modal->close();
    });
    window->action("saveAs")->trigger();
    // Exactly 10 writable types are offered, with AIFF first; no filter carries the .wv or .mov
    // pattern.
    ASSERT_EQ(filters.size(), 10);
    EXPECT_EQ(filters[0].toStdString(), "AIFF Audio (*.aif *.aiff)");
    for (const QString& filter : filters) EXPECT_FALSE(filter.contains("*.wv") || filter.contains("*.mov")) << filter.toStdString();
}

TEST_F(SaveWindow, TheTitleMarksUnsavedChanges)
{
    // "[*]" is Qt's placeholder, which is shown only while isWindowModified is true.
    EXPECT_TRUE(window->windowTitle().endsWith("[*]"));
    EXPECT_FALSE(window->isWindowModified());
    // Two undos bring back the unmodified state and two redos leave it; the flag follows the undo
    // position relative to the last save.
    window->setSelectionStart(0.01, 0.02);
    window->deleteSelection();
    EXPECT_TRUE(window->isWindowModified());
    window->undo();
    window->undo();
    EXPECT_FALSE(window->isWindowModified());
    window->redo();
    window->redo();
    EXPECT_TRUE(window->isWindowModified());
    ASSERT_TRUE(window->saveDocument());
    EXPECT_FALSE(window->isWindowModified());
    // After the save, the saved point is the redone state, so one undo away from it marks the
    // window modified again.
    window->undo();
    EXPECT_TRUE(window->isWindowModified());
}

TEST_F(SaveWindow, FileMenuKeys)
{
    EXPECT_EQ(window->action("saveAs")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    EXPECT_EQ(window->action("quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(window->commandTitle("quit"), "Quit");
    // Every menu of the bar and every item in it can be reached by a mnemonic.
    for (QAction* menu : window->menuBar()->actions()) {
        EXPECT_TRUE(menu->text().contains('&')) << menu->text().toStdString();
        for (QAction* item : menu->menu()->actions())
            if (!item->isSeparator() && !item->text().startsWith("Undo") && !item->text().startsWith("Redo")) {
                EXPECT_TRUE(item->text().contains('&')) << menu->text().toStdString() << " > " << item->text().toStdString();
            }
    }
}

// ffmpeg writes 0.01 s of silent 5.1 audio at 8000 Hz as 16-bit PCM, which is 80 frames on six
// channels.
TEST(SurroundWindow, BandsAreNamedByTheirSpeakers)
{
    if (!toolAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    TempDir dir;
    const std::string path = dir.file("surround.wav");
    ASSERT_EQ(runCommand("ffmpeg -v error -y -f lavfi -i 'anullsrc=channel_layout=5.1:sample_rate=8000' -t 0.01 "
                         "-c:a pcm_s16le " + shellQuote(path)), 0);
    std::string error;
    SoundController* window = AurovelApp::instance()->openFile(path, &error);
    ASSERT_NE(window, nullptr) << error;
    int rulers = 0;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        // VerticalRuler has no meta-object of its own, so findChildren cannot pick it.
        if (auto* ruler = dynamic_cast<VerticalRuler*>(child)) {
            ++rulers;
            EXPECT_EQ(ruler->trackNames(), (std::vector<std::string>{"L", "R", "C", "LFE", "Ls", "Rs"}));
        }
    }
    // Both rulers found name the six channels in 5.1 order.
    EXPECT_EQ(rulers, 2);
    window->close();
    QApplication::processEvents();
}

TEST(EditorStartAlerts, ShownOnlyWhereSomeoneSeesThem)
{
    struct Case {
        bool terminal;
        const char* platform;
        bool shown;
    };
    // The table expects alerts only when not on a terminal and the platform is xcb or wayland;
    // offscreen, minimal and any terminal run hide them.
    const Case cases[] = {
        {false, "xcb", true}, {false, "wayland", true}, {true, "xcb", false},
        {false, "offscreen", false}, {false, "minimal", false}, {true, "offscreen", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AurovelApp::showsStartupAlerts(c.terminal, c.platform), c.shown) << c.platform << c.terminal;
}

TEST(EditorLog, OnStderrOnlyWhenAsked)
{
    for (const char* value : {"", "0", "1"}) {
        qputenv("AUROVEL_LOG", value);
        // The sink is emptied first, so whatever useLogFromEnvironment installs comes back from
        // the second setSink, which also restores the previous sink.
        const Log::Sink previous = Log::setSink({});
        AurovelApp::useLogFromEnvironment();
        // The sink installed is the silent one unless the log was asked for.
        EXPECT_EQ(static_cast<bool>(Log::setSink(previous)), std::string(value) != "1") << value;
    }
    // The variable is removed so later tests do not inherit it.
    qunsetenv("AUROVEL_LOG");
}
