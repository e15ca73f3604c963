/*
 * Renders a whole spectrogram picture and writes it as a PNG. renderSpectrogramImage() checks the
 * options and splits the width into column ranges for up to four threads. Each thread has its own
 * analyzer, walks every track's band of rows and paints its columns through renderColumn(). The
 * threads write disjoint columns of one shared pixel buffer. writePng() packs the pixels into
 * filtered rows, deflates them with zlib and wraps them in IHDR, IDAT and IEND chunks, written
 * through an AtomicFileWriter.
 */
#include "spectrogram/SpectrogramImage.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "foundation/FileIO.h"
#include "spectrogram/SpectrogramAnalyzer.h"

namespace aurovel {

void bandRows(int height, int count, int index, int& top, int& bottom)
{
    // A count of zero or less is treated as one band.
    count = std::max(count, 1);
    // Integer division gives bands that differ by at most one row; e.g. height 400 with 3 tracks
    // gives [0,133), [133,266), [266,400). The int64_t product keeps height * index from
    // overflowing.
    top = static_cast<int>(static_cast<int64_t>(height) * index / count);
    bottom = static_cast<int>(static_cast<int64_t>(height) * (index + 1) / count);
}

bool renderSpectrogramImage(const TrackList& tracks, const SpectrogramImageOptions& o, RgbImage& image,
                            std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    constexpr int kMaxSide = 32768;
    if (o.width < 1 || o.height < 1 || o.width > kMaxSide || o.height > kMaxSide)
        return fail("the picture must be 1 to 32768 pixels wide and high");
    if (tracks.empty()) return fail("the sound has no channels");
    // Each channel needs at least one row, or its band would be empty.
    if (static_cast<int>(tracks.size()) > o.height) return fail("the picture is lower than the sound has channels");
    if (!(o.endFrame > o.startFrame) || o.startFrame < 0) return fail("the range is empty");
    if (!(o.sampleRate > 0)) return fail("the sample rate is not positive");

    image.width = o.width;
    image.height = o.height;
    image.pixels.assign(static_cast<size_t>(o.width) * static_cast<size_t>(o.height), 0);
    // E.g. frames 0..1,200,000 at width 1200 give 1000 frames per column. A range shorter than the
    // width gives a fraction, and neighbouring windows overlap.
    const double framesPerColumn = static_cast<double>(o.endFrame - o.startFrame) / o.width;
    const int count = static_cast<int>(tracks.size());

    int threads = o.threads > 0 ? o.threads : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency() may answer 0, so the clamp ensures at least one thread and at most 4.
    threads = std::clamp(threads, 1, 4);
    // There are never more threads than columns, so no thread gets an empty range.
    threads = std::min(threads, o.width);
    auto work = [&](int firstColumn, int endColumn) {
        // Each thread builds its own analyzer, because an analyzer serves one thread at a time.
        SpectrogramAnalyzer analyzer(o.windowSize);
        std::vector<float> column(static_cast<size_t>(analyzer.bins()));
        std::vector<float> samples;
        for (int t = 0; t < count; ++t) {
            const AudioTrack& track = *tracks[static_cast<size_t>(t)];
            int top, bottom;
            bandRows(o.height, count, t, top, bottom);
            // The axis and the row-to-bin map are built per band, since bands may differ in height
            // by a row.
            const FrequencyAxis axis(o.sampleRate, o.logFrequency, bottom - top);
            const auto rows = rowBins(axis, bottom - top, analyzer.windowSize(), o.sampleRate);
            const SpectrogramAnalyzer::Reader read = [&track](int64_t offset, int64_t n, float* out) -> int64_t {
                const std::vector<float> got = track.sampleDataAtOffset(offset, n);
                const int64_t m = std::min<int64_t>(n, static_cast<int64_t>(got.size()));
                if (m > 0) std::memcpy(out, got.data(), static_cast<size_t>(m) * sizeof(float));
                return m;
            };
            for (int x = firstColumn; x < endColumn; ++x) {
                const double start = o.startFrame + x * framesPerColumn;
                analyzer.column(read, start, framesPerColumn, column.data());
                // The target is pixel (top, x), and the o.width stride steps down one row. Each
                // thread writes only its own columns, so no lock is needed.
                renderColumn(column.data(), rows, o.range, image.pixels.data() + static_cast<size_t>(top) * o.width + x,
                             o.width);
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(work, o.width * i / threads, o.width * (i + 1) / threads);
    work(0, o.width / threads);
    // The helpers capture the image and options by reference, so all are joined before returning.
    for (auto& helper : helpers) helper.join();
    return true;
}

namespace {

void putBigEndian(std::vector<unsigned char>& out, uint32_t value)
{
    // PNG stores its integers most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void putChunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data, size_t size)
{
    putBigEndian(out, static_cast<uint32_t>(size));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    // The CRC covers the chunk type and data but not the length, as PNG requires.
    const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(4 + size));
    putBigEndian(out, static_cast<uint32_t>(crc));
}

} // namespace

bool writePng(const std::string& path, const RgbImage& image, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (image.width < 1 || image.height < 1 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
        return fail("the picture is empty");
    std::string refusal;
    if (!checkOutputPath(path, &refusal)) return fail(refusal);

    // Rows of filter byte 0 then RGB.
    const size_t rowBytes = 1 + static_cast<size_t>(image.width) * 3;
    std::vector<unsigned char> raw(rowBytes * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        unsigned char* row = raw.data() + rowBytes * static_cast<size_t>(y);
        row[0] = 0;
        const uint32_t* pixel = image.pixels.data() + static_cast<size_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
            // 0xRRGGBB splits into R, G and B bytes, and any top byte is dropped.
            row[1 + 3 * x] = static_cast<unsigned char>(pixel[x] >> 16);
            row[2 + 3 * x] = static_cast<unsigned char>(pixel[x] >> 8);
            row[3 + 3 * x] = static_cast<unsigned char>(pixel[x]);
        }
    }
    // compressBound() sizes the buffer for the worst case, and compress2() writes the zlib stream
    // that IDAT holds and reports the size it used.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        return fail("the picture could not be compressed");
    packed.resize(packedSize);

    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    putBigEndian(header, static_cast<uint32_t>(image.width));
    putBigEndian(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});   // 8 bits, RGB, deflate, no filter choice, no interlace
    putChunk(file, "IHDR", header.data(), header.size());
    putChunk(file, "IDAT", packed.data(), packed.size());
    putChunk(file, "IEND", nullptr, 0);

    AtomicFileWriter writer(path);
    // A failure to open reports the writer's refusal if it has one, otherwise the errno text.
    if (!writer) return fail(!writer.refusal().empty() ? writer.refusal() : std::strerror(writer.error()));
    if (!writer.write(file.data(), file.size()) || !writer.commit()) return fail(std::strerror(writer.error()));
    return true;
}

} // namespace aurovel
