// The editor's offer, at start-up, of the documents a run that ended without
// closing them left journaled: Recover opens a window holding them, Discard
// throws the journal away.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "app/AurovelApp.h"
#include "app/SoundController.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "document/TempFile.h"
#include "recovery/RecoveryJournal.h"
#include "recovery/RecoverySession.h"
#include "values/AudioMarker.h"

namespace aurovel {
namespace {

class RecoveryWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tmp = std::getenv("TMPDIR")) savedTmp = tmp;
        ::setenv("TMPDIR", dir.path().c_str(), 1);
        // A session whose process has ended: its lock is free.
        folder = TempFile::scratchFolder() + "/session-guitest";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ::close(::open((folder + "/lock").c_str(), O_CREAT | O_WRONLY, 0600));
        TempFile::setKeptFolder(folder);
        auto clip = MutableAudioClip::clipWithSampleRate(22050.0);
        std::vector<float> ramp(5000);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 10000.0f;
        clip->appendData(ramp);
        clip->finalize();
        TempFile::setKeptFolder({});
        lost.setSampleRate(22050.0);
        lost.replaceDataAtOffset(0, 0, 0, std::shared_ptr<AudioClip>(clip));
        lost.replaceDataAtOffset(0, 0, 1, std::shared_ptr<AudioClip>(clip));
        lost.addMarker(std::make_shared<AudioMarker>(1, 1234, "Verse"));
        auto text = RecoveryJournal::textOfDocument(lost);
        ASSERT_TRUE(text);
        ASSERT_TRUE(RecoveryJournal::write(folder + "/1.journal", *text));
    }
    void TearDown() override
    {
        for (SoundController* w : AurovelApp::instance()->windows()) {
            w->document().undoManager().markSaved();
            w->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lost.stopCaches();
        if (savedTmp.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", savedTmp.c_str(), 1);
    }
    // Presses the button named `name` in the next recovery question.
    void answer(const QString& name)
    {
        QTimer::singleShot(0, [name] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box && box->objectName() == "recoveryQuestion");
            for (QAbstractButton* button : box->buttons()) {
                if (button->accessibleName() == name) {
                    button->click();
                    return;
                }
            }
            FAIL() << "no button " << name.toStdString();
        });
    }

    test::TempDir dir;
    std::string savedTmp;
    std::string folder;
    SoundDocument lost;
};

TEST_F(RecoveryWindow, RecoverOpensAWindowWithTheJournaledSamplesAndMarkers)
{
    const size_t before = AurovelApp::instance()->windows().size();
    answer("Recover");
    EXPECT_EQ(AurovelApp::instance()->offerRecovery(), 1);
    ASSERT_EQ(AurovelApp::instance()->windows().size(), before + 1);
    SoundDocument& recovered = AurovelApp::instance()->windows().back()->document();
    EXPECT_EQ(recovered.numFrames(), 5000);
    EXPECT_EQ(recovered.sampleRate(), 22050.0);
    EXPECT_EQ(*recovered.sampleDataAtOffset(0, 5000, 1), *lost.sampleDataAtOffset(0, 5000, 1));
    ASSERT_EQ(recovered.markers()->size(), 1u);
    EXPECT_EQ(recovered.orderedMarkers()[0]->position(), 1234);
    EXPECT_TRUE(recovered.isDocumentEdited());
    EXPECT_NE(::access((folder + "/1.journal").c_str(), F_OK), 0) << "recovered: its old journal is gone";
    EXPECT_TRUE(RecoverySession::list().empty());
}

TEST_F(RecoveryWindow, DiscardThrowsTheJournalAwayAndNotNowKeepsIt)
{
    answer("Not Now");
    EXPECT_EQ(AurovelApp::instance()->offerRecovery(), 0);
    EXPECT_EQ(RecoverySession::list().size(), 1u);
    answer("Discard");
    EXPECT_EQ(AurovelApp::instance()->offerRecovery(), 0);
    EXPECT_TRUE(RecoverySession::list().empty());
    EXPECT_NE(::access(folder.c_str(), F_OK), 0) << "the ended session's folder went with its last journal";
}

} // namespace
} // namespace aurovel
