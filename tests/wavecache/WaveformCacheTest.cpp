/*
 * Tests for a cache that reduces audio samples into one min/max entry per block of `zoom` samples.
 * Entries are stored at 16-bit scale, so values are compared within 1/32767. Samples arrive
 * through float or int16 appends. A partial block waits until finalize adds it as a last entry.
 * Queries take a sample offset and length, and cuts made with subdataWithOffset follow a cache
 * that is still growing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "wavecache/WaveformCache.h"

using namespace aurovel;

namespace {

// Builds a cache from one append. Unless finish is false, it also finalizes, so a partial trailing
// block becomes an entry.
std::shared_ptr<WaveformCache> filled(uint32_t zoom, const std::vector<float>& samples, bool finish = true)
{
    auto cache = std::make_shared<WaveformCache>(zoom);
    cache->appendFloatData(samples);
    if (finish) cache->finalize();
    return cache;
}

// Block b of `blocks` blocks of 512 holds values rising from b/100 to b/100 + 0.005.
std::vector<float> steps(int blocks)
{
    std::vector<float> v;
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < 512; ++i) v.push_back(static_cast<float>(b) / 100.0f + static_cast<float>(i) / 512.0f * 0.005f);
    return v;
}

} // namespace

TEST(WaveformCache, BlocksExcessAndFinalize)
{
    auto cache = std::make_shared<WaveformCache>(512);
    // 1000 samples fill one block of 512, leaving 1000 - 512 = 488 samples held as excess until
    // finalize turns them into a second entry.
    cache->appendFloatData(std::vector<float>(1000, 0.25f));
    EXPECT_EQ(cache->length(), 1u);
    EXPECT_EQ(cache->excessFloatData().size(), 488u);
    cache->finalize();
    EXPECT_EQ(cache->length(), 2u);
    EXPECT_TRUE(cache->isFinished());

    // Appends that straddle block boundaries give the same entries as one append.
    auto pieces = std::make_shared<WaveformCache>(512);
    const std::vector<float> all = steps(4);
    // Pieces of 300 samples straddle block edges: the first block of 512 completes partway through
    // the second piece.
    for (size_t at = 0; at < all.size(); at += 300)
        pieces->appendFloatData(all.data() + at, std::min<size_t>(300, all.size() - at));
    pieces->finalize();
    auto whole = filled(512, all);
    for (int64_t offset = 0; offset < 2048; offset += 512) {
        double a1, a2, b1, b2;
        ASSERT_TRUE(pieces->getMin(a1, a2, offset, 512));
        ASSERT_TRUE(whole->getMin(b1, b2, offset, 512));
        EXPECT_EQ(a1, b1);
        EXPECT_EQ(a2, b2);
    }
}

TEST(WaveformCache, QueriesByEntry)
{
    auto cache = filled(512, steps(10));
    double min = 0, max = 0;
    bool covered = false;
    // Offset 5000 lies in 4608..5119, so entry 9 is read; its samples rise from 0.09 to 0.095.
    ASSERT_TRUE(cache->getMin(min, max, 5000, 10, &covered));   // entry 9
    EXPECT_NEAR(min, 0.09, 1.0 / 32767);
    EXPECT_NEAR(max, 0.095, 1.0 / 32767);
    EXPECT_TRUE(covered);
    // 5120 = 10 * 512 is the first offset past the last of the 10 entries.
    EXPECT_FALSE(cache->getMin(min, max, 5120, 10));
    EXPECT_FALSE(cache->getMin(min, max, -1, 10));
    EXPECT_FALSE(cache->getMin(min, max, 0, -1));
    // Samples 1000..3999 touch entries 1 through 7. The minimum comes from entry 1 (0.01) and the
    // maximum from entry 7 (0.075).
    ASSERT_TRUE(cache->getMin(min, max, 1000, 3000));
    EXPECT_NEAR(min, 0.01, 1.0 / 32767);
    EXPECT_NEAR(max, 0.075, 1.0 / 32767);
}

TEST(WaveformCache, ValuesAreClampedAndNaNIsZero)
{
    struct Case {
        uint32_t zoom;
        std::vector<float> samples;
        double min, max;
    };
    // Expected values show NaN counting as 0, and anything beyond ±1 clamping to ±1. For example,
    // 0.5 scales to 16384 / 32767.
    const float nan = std::nanf("");
    const std::vector<Case> cases{
        {1, {0.5f}, 16384 / 32767.0, 16384 / 32767.0},
        {1, {2.0f}, 1.0, 1.0},
        {1, {nan}, 0.0, 0.0},
        {4, {-3.0f, nan, 0.25f, 0.5f}, -1.0, 16384 / 32767.0},
        {4, {nan, nan, nan, nan}, 0.0, 0.0},
        // Whole groups of four and a tail: the extremes in either part count.
        {7, {0.1f, 0.2f, 0.1f, 0.1f, 0.1f, nan, -0.5f}, -16384 / 32767.0, 6553 / 32767.0},
        {7, {0.1f, -0.75f, 0.1f, 0.1f, 0.5f, 0.1f, 0.1f}, -24575 / 32767.0, 16384 / 32767.0},
        {7, {nan, 0.3f, nan, 0.2f, 0.25f, nan, 0.2f}, 0.0, 9830 / 32767.0},
    };
    for (const Case& c : cases) {
        auto cache = filled(c.zoom, c.samples);
        double min = 9, max = 9;
        ASSERT_TRUE(cache->getMin(min, max, 0, static_cast<int32_t>(c.samples.size())));
        EXPECT_DOUBLE_EQ(min, c.min) << c.zoom;
        EXPECT_DOUBLE_EQ(max, c.max) << c.zoom;
    }
}

TEST(WaveformCache, SixteenBitSamplesKeepThePartialTail)
{
    std::vector<int16_t> samples(1100);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
    auto cache = std::make_shared<WaveformCache>(512);
    cache->appendInt16Data(samples.data(), samples.size());
    // 1100 samples make two full blocks; the other 76 wait as a tail until finalize.
    EXPECT_EQ(cache->length(), 2u);
    cache->finalize();
    ASSERT_EQ(cache->length(), 3u);
    double min, max;
    ASSERT_TRUE(cache->getMin(min, max, 1024, 76));
    EXPECT_NEAR(min * 32767, 1024, 0.01);
    EXPECT_NEAR(max * 32767, 1099, 0.01);
}

TEST(WaveformCache, CutsAlignToTheNearestEntry)
{
    auto cache = filled(512, steps(10));
    // Offset 300 rounds to entry 1 and end 1300 rounds to entry 3, so the cut holds entries 1 and
    // 2.
    auto cut = cache->subdataWithOffset(300, 1000);   // entries 1 and 2
    ASSERT_EQ(cut->length(), 2u);
    double min, max;
    ASSERT_TRUE(cut->getMin(min, max, 0, 1000));
    EXPECT_NEAR(min, 0.01, 1.0 / 32767);
    EXPECT_NEAR(max, 0.025, 1.0 / 32767);
    // 6000 starts beyond all 5120 cached samples, so the cut is empty.
    EXPECT_EQ(cache->subdataWithOffset(6000, 100)->length(), 0u);
}

TEST(WaveformCache, CutOfAnUnfinishedCacheReceivesLaterEntries)
{
    const std::vector<float> all = steps(8);
    auto cache = std::make_shared<WaveformCache>(512);
    cache->appendFloatData(all.data(), 512 * 2);
    // Entries 2 onward are wanted; the data eventually holds 8 blocks, so the cut ends with 6
    // entries.
    auto cut = cache->subdataWithOffset(1024, 4096);   // wants entries 2..7, none there yet
    double min, max;
    bool covered = true;
    EXPECT_FALSE(cut->getMin(min, max, 0, 512, &covered));
    cache->appendFloatData(all.data() + 1024, 512 * 3);
    // After three more blocks, the source has entries 0..4, so the cut sees entries 2..4. That is
    // 1536 samples, and entry 4 tops out at 0.045.
    ASSERT_TRUE(cut->getMin(min, max, 0, 1536, &covered));
    EXPECT_TRUE(covered);
    EXPECT_NEAR(max, 0.045, 1.0 / 32767);
    // 4096 samples reach past the entries present, so the query either fails or reports incomplete
    // coverage.
    EXPECT_FALSE(cut->getMin(min, max, 0, 4096, &covered) && covered);
    cache->appendFloatData(all.data() + 2560, all.size() - 2560);
    cache->finalize();
    EXPECT_EQ(cut->length(), 6u);
    EXPECT_TRUE(cut->isFinished());
}

TEST(WaveformCache, ZoomZeroStoresNothing)
{
    // With zoom 0 no block ever completes, so nothing is stored and queries fail.
    auto cache = std::make_shared<WaveformCache>(0);
    cache->appendFloatData(std::vector<float>(10, 0.5f));
    double min, max;
    EXPECT_FALSE(cache->getMin(min, max, 0, 10));
    EXPECT_EQ(cache->length(), 0u);
}
