#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "wavecache/RenderWaveformWithFile.h"
#include "wavecache/SoundDocumentWaveformCache.h"
#include "wavecache/WaveCacheFile.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// The caches over a document's tracks, as the document hands them its own.
struct DocumentPeaks : PeakSource {
    explicit DocumentPeaks(const SoundDocument& document) : document(document) {}
    int64_t numFrames() const override { return document.numFrames(); }
    uint32_t countOfTracks() const override { return document.countOfTracks(); }
    std::optional<std::vector<float>> sampleDataAtOffset(int64_t offset, int32_t n, int32_t track) const override
    {
        return document.sampleDataAtOffset(offset, n, track);
    }
    const SoundDocument& document;
};

// A sine of `frames` frames at `level` on every track; its clips carry no peaks.
std::shared_ptr<MutableDataAudioClip> sineClip(int64_t frames, float level, double cycle = 1000.0)
{
    auto clip = std::make_shared<MutableDataAudioClip>();
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = level * static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i) / cycle));
    clip->appendData(samples);
    return clip;
}

std::unique_ptr<SoundDocument> sineDocument(int64_t frames, float level)
{
    auto document = std::make_unique<SoundDocument>();
    for (int t = 0; t < 2; ++t) document->replaceDataAtOffset(0, 0, t, sineClip(frames, level * static_cast<float>(t + 1) / 2));
    return document;
}

// Exact min/max of a range, computed from the samples.
void exactPeaks(const SoundDocument& document, int64_t offset, int32_t count, int32_t track, double& min, double& max)
{
    auto samples = *document.sampleDataAtOffset(offset, count, track);
    min = *std::min_element(samples.begin(), samples.end());
    max = *std::max_element(samples.begin(), samples.end());
}

} // namespace

TEST(WaveCacheFile, ZoomChoice)
{
    const std::vector<std::pair<uint32_t, uint32_t>> cases{{0, 1}, {63, 1}, {64, 64}, {2047, 64}, {2048, 2048}, {99999, 2048}};
    for (auto [zoom, expected] : cases) EXPECT_EQ(WaveCacheFile::constrainZoom(zoom), expected) << zoom;
}

TEST(WaveCacheFile, RequestWindowAroundTheOffset)
{
    auto document = sineDocument(2000000, 0.5f);
    WaveCacheFile file(std::make_unique<DocumentPeaks>(*document));
    file.createCacheWithOffset(1000000, 200, 0);   // zoom 64: span 2,097,152
    ASSERT_EQ(file.caches().size(), 1u);
    EXPECT_EQ(file.caches()[0]->zoom(), 64u);
    EXPECT_EQ(file.caches()[0]->sourceOffset(), 650475);
    EXPECT_EQ(file.caches()[0]->end(), 2000000);   // limited to the document's end

    file.createCacheWithOffset(1200000, 200, 0);   // already covered
    file.createCacheWithOffset(1000000, 200, 5);   // no such track
    file.createCacheWithOffset(1000000, 4096, 0);  // coarse: the clips serve it
    EXPECT_EQ(file.caches().size(), 1u);

    // A request around an existing window keeps the uncovered part that holds its offset.
    WaveCacheFile other(std::make_unique<DocumentPeaks>(*document));
    other.createCacheWithOffset(1000000, 20, 0);   // zoom 1: [994539, 1032768)
    other.createCacheWithOffset(990000, 20, 0);
    ASSERT_EQ(other.caches().size(), 2u);
    EXPECT_EQ(other.caches()[1]->sourceOffset(), 984539);
    EXPECT_EQ(other.caches()[1]->end(), 994539);
}

TEST(WaveCacheFile, CloseViewsFillOnTheWorker)
{
    auto document = sineDocument(100000, 0.8f);
    const double rate = document->sampleRate();
    double min = 0, max = 0;
    bool complete = true;
    // 40 frames a pixel: no peaks yet, a zoom-1 window is requested.
    EXPECT_FALSE(document->getMin(min, max, complete, 5000 / rate, 5040 / rate, 1));
    EXPECT_FALSE(complete);
    ASSERT_TRUE(document->cacheFile()->waitUntilIdle(30));
    ASSERT_TRUE(document->getMin(min, max, complete, 5000 / rate, 5040 / rate, 1));
    EXPECT_TRUE(complete);
    double exactMin, exactMax;
    exactPeaks(*document, 5000, 40, 1, exactMin, exactMax);
    EXPECT_NEAR(min, exactMin, 1.0 / 32767);
    EXPECT_NEAR(max, exactMax, 1.0 / 32767);
}

TEST(WaveCacheFile, TheLastColumnCompletesPastTheEnd)
{
    // A pixel column that runs past the end of the sound still becomes complete,
    // and a query that finds no peaks never reports complete.
    auto document = sineDocument(100000, 0.8f);
    const double rate = document->sampleRate();
    double min = 0, max = 0;
    bool complete = true;
    EXPECT_FALSE(document->getMin(min, max, complete, 99980 / rate, 100040 / rate, 0));
    EXPECT_FALSE(complete);
    ASSERT_TRUE(document->cacheFile()->waitUntilIdle(30));
    ASSERT_TRUE(document->getMin(min, max, complete, 99980 / rate, 100040 / rate, 0));
    EXPECT_TRUE(complete);
    double exactMin, exactMax;
    exactPeaks(*document, 99980, 20, 0, exactMin, exactMax);
    EXPECT_NEAR(min, exactMin, 1.0 / 32767);
    EXPECT_NEAR(max, exactMax, 1.0 / 32767);
}

TEST(WaveCacheFile, RedrawingAViewColumnByColumnCompletes)
{
    // A view draws every column of both tracks at 60 frames a pixel, again and
    // again, until every column is complete.
    auto document = sineDocument(44100, 0.8f);
    const double rate = document->sampleRate();
    bool allComplete = false;
    for (int pass = 0; pass < 400 && !allComplete; ++pass) {
        allComplete = true;
        for (int track = 0; track < 2; ++track) {
            for (int64_t x = 0; x * 60 < 44100; ++x) {
                double min, max;
                bool complete = false;
                document->getMin(min, max, complete, static_cast<double>(x * 60) / rate, static_cast<double>(x * 60 + 60) / rate, track);
                allComplete = allComplete && complete;
            }
        }
        if (!allComplete) document->cacheFile()->waitUntilIdle(1);
    }
    EXPECT_TRUE(allComplete);
    EXPECT_LE(document->cacheFile()->caches().size(), 8u);
}

TEST(WaveCacheFile, CoarseWindowAnswersIncompleteAndAsksForAFinerOne)
{
    auto document = sineDocument(100000, 0.8f);
    WaveCacheFile& file = *document->cacheFile();
    file.createCacheWithOffset(5000, 200, 0);   // a zoom-64 window
    ASSERT_TRUE(file.waitUntilIdle(30));
    double min, max;
    bool complete = true;
    ASSERT_TRUE(file.getMin(min, max, complete, 5000, 40, 0));
    EXPECT_FALSE(complete);
    ASSERT_EQ(file.caches().size(), 2u);
    EXPECT_EQ(file.caches()[1]->zoom(), 1u);
    ASSERT_TRUE(file.waitUntilIdle(30));
    ASSERT_TRUE(file.getMin(min, max, complete, 5000, 40, 0));
    EXPECT_TRUE(complete);
}

TEST(WaveCacheFile, EditsDiscardTheWindows)
{
    auto document = sineDocument(100000, 0.8f);
    document->cacheFile()->createCacheWithOffset(5000, 40, 0);
    ASSERT_EQ(document->cacheFile()->caches().size(), 1u);
    document->replaceDataAtOffset(0, 10, 0, ClipList{});
    EXPECT_TRUE(document->cacheFile()->caches().empty());
}

TEST(WaveCacheFile, ManyEditsWhileTheWorkerRuns)
{
    auto document = sineDocument(300000, 0.5f);
    const double rate = document->sampleRate();
    double min, max;
    bool complete;
    for (int i = 0; i < 200; ++i) {
        document->getMin(min, max, complete, (1000.0 * i) / rate, (1000.0 * i + 30) / rate, i % 2);
        if (i % 3 == 0) document->replaceDataAtOffset(i * 100, 50, i % 2, sineClip(60, 0.1f));
    }
    EXPECT_TRUE(document->cacheFile()->waitUntilIdle(60));
    document->stopCaches();   // joins the worker before the document goes
    EXPECT_EQ(document->cacheFile(), nullptr);
}

class RenderWaveformWithFileTest : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Types, RenderWaveformWithFileTest, ::testing::Values("aif", "wav"));

// Peaks read from big-endian (AIFF) and little-endian (WAVE) 16-bit files.
TEST_P(RenderWaveformWithFileTest, OpenedFilePeaksAnswerWideViews)
{
    TempDir dir;
    const std::string path = dir.file(std::string("sine.") + GetParam());
    ASSERT_TRUE(sineDocument(200000, 0.9f)->writeToFile(path, ""));

    SoundDocument document;
    std::string error;
    ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
    ASSERT_NE(document.renderer(), nullptr);
    ASSERT_TRUE(document.renderer()->waitUntilDone(60));
    for (const auto& track : *document.tracks()) EXPECT_EQ(track->clips()[0]->waveformCacheLength(), (200000u + 511) / 512);

    const double rate = document.sampleRate();
    struct Case {
        int64_t offset;
        int32_t count;
        int32_t track;
    };
    // Block-aligned ranges: the peaks of a 512-frame block are exact.
    for (const Case& c : std::vector<Case>{{0, 200000, 0}, {1024, 4096, 1}, {199168, 832, 1}}) {
        double min, max, exactMin, exactMax;
        bool complete = false;
        ASSERT_TRUE(document.getMin(min, max, complete, c.offset / rate, (c.offset + c.count) / rate, c.track));
        EXPECT_TRUE(complete);
        exactPeaks(document, c.offset, c.count, c.track, exactMin, exactMax);
        EXPECT_NEAR(min, exactMin, 2.0 / 32767) << c.offset;
        EXPECT_NEAR(max, exactMax, 2.0 / 32767) << c.offset;
    }

    // Cut clips keep their share of the peaks: no recomputation after an edit.
    document.replaceDataAtOffset(1000, 50000, 0, ClipList{});
    double min, max;
    bool complete = false;
    ASSERT_TRUE(document.getMin(min, max, complete, 0, 100000 / rate, 0));
    EXPECT_TRUE(complete);
    EXPECT_NEAR(max, 0.45, 0.01);
}
