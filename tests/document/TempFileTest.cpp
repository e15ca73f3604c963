/*
 * Exercises TempFile and MutableAudioClip on disk: the 64-byte header and appended float layout,
 * that scratch files take no name in the folder, how the scratch folder is chosen and guarded, and
 * removal of a private folder at process end. It also covers a failing append under a file-size
 * limit and cuts of a clip sharing one file. ScratchSetting points the "tempDirectory" default at
 * a throwaway TempDir for one test and removes the key in its destructor, so the setting does not
 * leak into other tests.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "document/MutableAudioClip.h"
#include "document/TempFile.h"
#include "foundation/ByteOrder.h"
#include "foundation/Defaults.h"

using namespace aurovel;
using namespace aurovel::test;
namespace fs = std::filesystem;

namespace {

// Points the "tempDirectory" setting at a fresh folder for one test.
class ScratchSetting {
public:
    ScratchSetting() { Defaults::standard().setString("tempDirectory", mDir.path()); }
    ~ScratchSetting() { Defaults::standard().removeObjectForKey("tempDirectory"); }
    std::string folder() const { return mDir.path() + "/Aurovel_Temp"; }
    const TempDir& dir() const { return mDir; }

private:
    TempDir mDir;
};

} // namespace

TEST(TempFile, HeaderAndAppendLayout)
{
    ScratchSetting scratch;
    auto file = TempFile::create(48000.0);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->length(), 64u);
    const auto header = file->dataAtOffset(0, 64);
    ASSERT_EQ(header.size(), 64u);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "caff");
    EXPECT_EQ(readBE16(&header[4]), 1);
    EXPECT_EQ(std::string(header.begin() + 8, header.begin() + 12), "desc");
    // The desc chunk body starts at 20 and spans 32 bytes, so the data chunk tag follows at 52.
    EXPECT_EQ(readBE64(&header[12]), 32u);
    double rate;
    const uint64_t bits = readBE64(&header[20]);
    // The decoded big-endian bits are copied into a double with memcpy rather than through a
    // pointer cast.
    std::memcpy(&rate, &bits, 8);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(std::string(header.begin() + 28, header.begin() + 32), "lpcm");
    EXPECT_EQ(readBE32(&header[48]), 32u);
    EXPECT_EQ(std::string(header.begin() + 52, header.begin() + 56), "data");
    EXPECT_EQ(readBE64(&header[56]), ~0ull);

    std::vector<float> samples(100);
    for (int i = 0; i < 100; ++i) samples[i] = static_cast<float>(i);
    ASSERT_TRUE(file->appendData(samples.data(), samples.size() * 4));
    // Samples land after the header as written: 64 + 100 * 4 = 464.
    EXPECT_EQ(file->length(), 464u);
    float frame99 = 0;
    // Frame 99 starts at 64 + 99 * 4 = 460.
    ASSERT_EQ(file->readAtOffset(460, &frame99, 4), 4u);
    EXPECT_EQ(frame99, 99.0f);
    EXPECT_EQ(file->dataAtOffset(460, 100).size(), 4u);   // short at the end
}

TEST(TempFile, ScratchFilesHaveNoName)
{
    ScratchSetting scratch;
    auto first = TempFile::create(44100);
    auto second = TempFile::create(44100);
    ASSERT_TRUE(first && second);
    // path() gives the folder, not a file, since each scratch file has no name there.
    EXPECT_EQ(first->path(), scratch.folder());
    // Nothing in the folder to leave behind, whatever ends the process.
    EXPECT_TRUE(fs::is_empty(scratch.folder()));
    const float sample = 0.25f;
    ASSERT_TRUE(first->appendData(&sample, sizeof sample));
    float back = 0;
    // Data appended to the first file reads back at offset 64, and the second file stays at its
    // bare header.
    ASSERT_EQ(first->readAtOffset(64, &back, sizeof back), sizeof back);
    EXPECT_EQ(back, sample);
    EXPECT_EQ(second->length(), 64u);
}

TEST(TempFile, ScratchFolderChoice)
{
    for (const char* setting : {"", "/nonexistent/folder"}) {
        // Unset, empty or missing: the system temporary folder.
        TempDir system;
        // TMPDIR is pointed at a fresh folder and restored afterwards, so the fallback can be seen
        // without changing the real environment.
        const char* saved = std::getenv("TMPDIR");
        const std::string savedValue = saved ? saved : "";
        setenv("TMPDIR", system.path().c_str(), 1);
        if (*setting) Defaults::standard().setString("tempDirectory", setting);
        const std::string folder = TempFile::scratchFolder();
        Defaults::standard().removeObjectForKey("tempDirectory");
        if (saved) setenv("TMPDIR", savedValue.c_str(), 1);
        else unsetenv("TMPDIR");
        EXPECT_EQ(folder, system.path() + "/Aurovel_Temp") << setting;
    }
    {
        ScratchSetting scratch;
        // A plain file under the folder's name is replaced by a directory with mode 0700.
        writeFileBytes(scratch.folder(), {1, 2, 3});   // a plain file in the folder's place
        EXPECT_EQ(TempFile::scratchFolder(), scratch.folder());
        EXPECT_TRUE(fs::is_directory(scratch.folder()));
        struct stat st;
        ASSERT_EQ(::stat(scratch.folder().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    {
        // A link planted under the folder's name is not followed.
        ScratchSetting scratch;
        TempDir elsewhere;
        fs::create_directory_symlink(elsewhere.path(), scratch.folder());
        const std::string folder = TempFile::scratchFolder();
        // A different folder is used instead, beside the link in the same parent.
        EXPECT_NE(folder, scratch.folder());
        EXPECT_EQ(fs::path(folder).parent_path(), scratch.dir().path());
        auto file = TempFile::create(44100);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path(), folder) << "one private folder for the process";
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
}

// The private folder made when the scratch folder is someone else's goes when
// the process ends.
TEST(TempFile, APrivateScratchFolderGoesWithTheProcess)
{
    TempDir base;
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), base.path() + "/Aurovel_Temp");
    // The child process does the work so its exit can be watched; std::exit runs atexit handlers
    // and static destructors, as a normal end would.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Defaults::standard().setString("tempDirectory", base.path());
        auto file = TempFile::create(44100);
        Defaults::standard().removeObjectForKey("tempDirectory");
        // Exit status 0 means a file was made in a folder directly under base rather than behind
        // the link.
        std::exit(file && fs::path(file->path()).parent_path() == base.path() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(base.path()), fs::directory_iterator()), 1)
        << "only the planted link is left";
}

TEST(TempFile, FullDiskFailsTheAppendAndKeepsTheClip)
{
    ScratchSetting scratch;
    auto clip = MutableAudioClip::clipWithSampleRate(44100);
    ASSERT_TRUE(clip);
    std::vector<float> block(1000, 0.5f);
    ASSERT_TRUE(clip->appendData(block));

    // A file-size limit makes the next write fail the way a full disk does.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes the oversize write fail with an error instead of ending the process.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // After the first 4000-byte block the file is 4064 bytes; the limit leaves room for only 100
    // more, so the second 4000-byte block cannot fit.
    limited.rlim_cur = 64 + 4000 + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool appended = clip->appendData(block);
    // Limit and handler are restored before any check, so a failed expectation never runs under
    // the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(appended);
    EXPECT_NE(clip->errorMessage().find("cannot write"), std::string::npos);
    EXPECT_EQ(clip->numFrames(), 1000);
    // The file is at 64 + 4000 bytes, so no part of the failed block is left behind, and earlier
    // frames still read back.
    EXPECT_EQ(clip->tempFile()->length(), 64u + 4000u);
    EXPECT_EQ(clip->sampleDataAtOffset(999, 1), (std::vector<float>{0.5f}));
}

TEST(MutableAudioClip, CutsShareTheFile)
{
    ScratchSetting scratch;
    auto clip = MutableAudioClip::clipWithSampleRate(22050);
    ASSERT_TRUE(clip);
    std::vector<float> samples{1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(clip->appendData(samples));
    EXPECT_EQ(clip->headerLength(), 64u);
    auto piece = std::dynamic_pointer_cast<MutableAudioClip>(clip->subdataWithOffset(2, 3));
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->tempFile(), clip->tempFile());
    EXPECT_EQ(piece->sampleRate(), 22050.0);
    EXPECT_EQ(piece->sampleDataAtOffset(0, 3), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(piece->sampleDataAtOffset(1, 10), (std::vector<float>{4, 5}));   // limited to the clip

    // The weak pointer expires only once both the clip and the piece that share the file are gone.
    const std::weak_ptr<TempFile> file = clip->tempFile();
    clip.reset();
    EXPECT_FALSE(file.expired());   // the piece still uses it
    piece.reset();
    EXPECT_TRUE(file.expired());
}
