// The codec side of AudioConverterWrapper (encoding floats into stored formats
// and decoding them back) and AudioFileWrapper's packet reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>

#include "../file/AiffTestHelpers.h"
#include "TestSupport.h"
#include "codec/AudioConverterSource.h"
#include "codec/AudioConverterWrapper.h"
#include "codec/AudioFileWrapper.h"
#include "codec/AudioFormat.h"
#include "foundation/Log.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Bytes handed out `piece` bytes at a time (whole units of `unit` bytes); a
// status from `statuses` is answered first while any are left.
class ByteSource : public AudioConverterSource {
public:
    // `piece` defaults to SIZE_MAX, so without a limit each call is bounded only by the bytes left
    // and by the size asked for.
    ByteSource(std::vector<uint8_t> bytes, size_t unit, size_t piece = SIZE_MAX)
        : mBytes(std::move(bytes)), mUnit(unit), mPiece(piece)
    {
    }
    // Each call first answers one queued status with a size of 0. Otherwise it gives the next
    // bytes, rounded down to whole units. Once fewer than `unit` bytes remain it gives 0 bytes
    // with status 0.
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) override
    {
        ++mCalls;
        if (!mStatuses.empty()) {
            const int32_t status = mStatuses.front();
            mStatuses.pop_front();
            ioSize = 0;
            return status;
        }
        // For example, 100 bytes left with unit 8, piece 56 and ioSize 333 give min 56, which is
        // already 7 units. With ioSize 30 instead, the min of 30 rounds down to 24.
        const size_t n = std::min({mBytes.size() - mOffset, mPiece, static_cast<size_t>(ioSize)}) / mUnit * mUnit;
        // A copy overwritten by the next call, as real sources do.
        mScratch.assign(mBytes.begin() + static_cast<std::ptrdiff_t>(mOffset),
                        mBytes.begin() + static_cast<std::ptrdiff_t>(mOffset + n));
        // Only what was handed out is consumed, so a short request leaves the rest for the next
        // call.
        mOffset += n;
        // The pointer points into mScratch, so it stays valid only until the next call.
        data = mScratch.data();
        ioSize = static_cast<uint32_t>(n);
        return 0;
    }
    // Tests push statuses here before reading, and each status is answered once in the order
    // pushed.
    std::deque<int32_t> mStatuses;
    // Counts every call, including the calls answered with a status.
    int mCalls = 0;

private:
    std::vector<uint8_t> mBytes;
    size_t mUnit;
    size_t mPiece;
    // Index of the next byte to hand out.
    size_t mOffset = 0;
    std::vector<uint8_t> mScratch;
};

// Views the floats' storage as bytes in host order, 4 bytes per float.
std::vector<uint8_t> asBytes(const std::vector<float>& floats)
{
    const auto* p = reinterpret_cast<const uint8_t*>(floats.data());
    return std::vector<uint8_t>(p, p + floats.size() * sizeof(float));
}

// Trailing bytes short of a whole float are dropped: 10 bytes give 2 floats.
std::vector<float> asFloats(const std::vector<uint8_t>& bytes)
{
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// Builds interleaved frames at 8000 Hz, where channel c carries 300·(c+1) Hz (300 Hz, then 600
// Hz). The amplitude of 0.5 keeps every sample well inside [-1, 1].
std::vector<float> sine(size_t frames, uint32_t channels)
{
    std::vector<float> v(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            v[i * channels + c] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 300.0 * (c + 1) * i / 8000.0));
    return v;
}

// A stored format: a compressed format ID, or linear PCM with flags and bits.
StreamDescription stored(uint32_t format, uint32_t channels, uint32_t flags = 0, uint32_t bits = 0)
{
    // The rate is 8000 Hz to match sine(), so no case changes the rate.
    StreamDescription d(8000.0, static_cast<int32_t>(channels));
    d.setFormat(format);
    if (format == kAudioFormatLinearPCM) {
        // Linear PCM is always marked packed, whatever flags the caller passes.
        d.description()->mFormatFlags = flags | kAudioFormatFlagIsPacked;
        d.description()->mBitsPerChannel = bits;
    }
    // A failed validation is recorded against the calling test, but the description is still
    // returned. Validation fills in the packet layout that the cases read later.
    EXPECT_TRUE(d.useAudioFormatToValidateDescription());
    return d;
}

// Everything a converter delivers, `chunk` bytes per request.
std::vector<uint8_t> drain(AudioConverterWrapper& converter, size_t chunk)
{
    // The guard caps the loop at 100000 requests, so a converter that never reports its end cannot
    // hang the test.
    std::vector<uint8_t> all, buffer;
    for (int guard = 0; guard < 100000; ++guard) {
        // requestData shrinks the buffer to what it delivered, so the buffer is grown back to
        // `chunk` before each request.
        buffer.resize(chunk);
        converter.requestData(buffer);
        // An empty buffer means the end. Bytes from a request that ends with a nonzero status are
        // not kept.
        if (buffer.empty() || converter.status() != 0) break;
        all.insert(all.end(), buffer.begin(), buffer.end());
    }
    return all;
}

// Short names for the flags used in the case tables.
constexpr uint32_t kSigned = kAudioFormatFlagIsSignedInteger;
constexpr uint32_t kBig = kAudioFormatFlagIsBigEndian;
constexpr uint32_t kFloat = kAudioFormatFlagIsFloat;

} // namespace

// Floats encoded into each stored format and decoded again come back within the
// codec's tolerance, with every frame (the last packet padded), whatever the
// sizes of the pieces the source hands over and of the buffers asked for.
TEST(CodecConverter, EncodesAndDecodesEveryStoredFormat)
{
    // One stored format with the largest per-sample error allowed after a round trip.
    struct Case {
        const char* name;
        StreamDescription format;
        // For the 8-bit and 16-bit integers this is half a quantization step. A tolerance of 0 for
        // the float formats demands an exact round trip.
        float tolerance;
        size_t settle;   // ADPCM needs a packet to adapt
    };
    const Case cases[] = {
        {"s8", stored(kAudioFormatLinearPCM, 1, kSigned, 8), 0.5f / 127, 0},
        {"u8", stored(kAudioFormatLinearPCM, 2, 0, 8), 0.5f / 127, 0},
        {"s16be", stored(kAudioFormatLinearPCM, 2, kSigned | kBig, 16), 0.5f / 32767, 0},
        {"s16le", stored(kAudioFormatLinearPCM, 1, kSigned, 16), 0.5f / 32767, 0},
        {"s24be", stored(kAudioFormatLinearPCM, 2, kSigned | kBig, 24), 1.0f / 8388608, 0},
        {"s32be", stored(kAudioFormatLinearPCM, 1, kSigned | kBig, 32), 1e-7f, 0},
        {"f32be", stored(kAudioFormatLinearPCM, 2, kFloat | kBig, 32), 0.0f, 0},
        {"f64be", stored(kAudioFormatLinearPCM, 1, kFloat | kBig, 64), 0.0f, 0},
        {"ulaw", stored(kAudioFormatULaw, 2), 0.016f, 0},
        {"alaw", stored(kAudioFormatALaw, 1), 0.016f, 0},
        {"ima4 mono", stored(kAudioFormatAppleIMA4, 1), 0.04f, 64},
        {"ima4 stereo", stored(kAudioFormatAppleIMA4, 2), 0.04f, 64},
    };
    // 1000 is not a multiple of 64, so IMA4 pads its last packet: 16 packets hold 1024 frames.
    const size_t frames = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t channels = c.format.numChannels();
        const StreamDescription floats(8000.0, static_cast<int32_t>(channels));
        const std::vector<float> signal = sine(frames, channels);
        // The description as completed by validation, which gives the packet size and the frames
        // per packet.
        const auto& d = *c.format.description();

        auto encoder = AudioConverterWrapper::converterWithInputFormat(floats, c.format);
        ASSERT_NE(encoder, nullptr);
        // The source gives 7 frames at a time: a request still fills its buffer.
        auto input = std::make_shared<ByteSource>(asBytes(signal), 4 * channels, 7 * 4 * channels);
        encoder->setSource(input);
        // Requests of 333 bytes divide neither the IMA4 packet sizes of 34 and 68 nor most PCM
        // frame sizes.
        const std::vector<uint8_t> packed = drain(*encoder, 333);
        EXPECT_EQ(encoder->status(), 0);
        // Ceiling division. For IMA4 stereo, (1000 + 63) / 64 = 16 packets of 68 bytes, or 1088
        // bytes. For s16be stereo, 1000 one-frame packets of 4 bytes.
        const size_t packets = (frames + d.mFramesPerPacket - 1) / d.mFramesPerPacket;
        ASSERT_EQ(packed.size(), packets * d.mBytesPerPacket);

        auto decoder = AudioConverterWrapper::converterWithInputFormat(c.format, floats);
        ASSERT_NE(decoder, nullptr);
        // The decoder must accept arbitrary cookie bytes, returning 0, even for formats that use
        // none.
        EXPECT_EQ(decoder->setDecompressionMagicCookie(std::vector<uint8_t>{1, 2, 3}), 0);
        // The decoder's source gives only whole packets, at most 5 per call.
        decoder->setSource(std::make_shared<ByteSource>(packed, d.mBytesPerPacket, 5 * d.mBytesPerPacket));
        // Buffers of one frame at a time.
        const std::vector<float> decoded = asFloats(drain(*decoder, 4 * channels));
        // The padding frames are decoded too, so for IMA4 there are 1024 frames rather than 1000.
        ASSERT_EQ(decoded.size(), packets * d.mFramesPerPacket * channels);
        float worst = 0.0f;
        // The comparison stops at the 1000 original frames, ignoring any padding, and skips the
        // `settle` frames at the start.
        for (size_t i = c.settle * channels; i < signal.size(); ++i) worst = std::max(worst, std::fabs(decoded[i] - signal[i]));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(CodecConverter, ExpectedOutputSizes)
{
    const StreamDescription floats(8000.0, 2);
    auto encoder = AudioConverterWrapper::converterWithInputFormat(floats, stored(kAudioFormatAppleIMA4, 2));
    auto decoder = AudioConverterWrapper::converterWithInputFormat(stored(kAudioFormatAppleIMA4, 2), floats);
    ASSERT_TRUE(encoder && decoder);
    // 65 · 8 bytes are 65 stereo float frames, which need ceil(65 / 64) = 2 packets of 68 bytes.
    EXPECT_EQ(encoder->outputBufferSizeForLength(65 * 8), 2u * 68);   // 65 frames: two packets
    // 3 packets of 68 bytes decode to 3 · 64 frames of 8 bytes, or 1536 bytes.
    EXPECT_EQ(decoder->outputBufferSizeForLength(3 * 68), 3u * 64 * 8);
}

TEST(CodecConverter, EndsAndPausesAsItsSourceSays)
{
    const StreamDescription floats(8000.0, 1);
    const StreamDescription ulaw = stored(kAudioFormatULaw, 1);
    auto decoder = AudioConverterWrapper::converterWithInputFormat(ulaw, floats);
    ASSERT_NE(decoder, nullptr);

    // No source: nothing.
    std::vector<uint8_t> buffer(400);
    // setSource has not been called yet.
    decoder->requestData(buffer);
    EXPECT_TRUE(buffer.empty());

    // A source with a status first: the request ends with it, the stream goes on.
    auto source = std::make_shared<ByteSource>(std::vector<uint8_t>(50, 0x80), 1);
    source->mStatuses.push_back(-123);
    decoder->setSource(source);
    buffer.resize(400);
    decoder->requestData(buffer);
    // The queued status becomes the converter's status, and that request delivers nothing.
    EXPECT_EQ(decoder->status(), -123);
    EXPECT_TRUE(buffer.empty());
    buffer.resize(400);
    decoder->requestData(buffer);
    // The next request clears the status and decodes all 50 frames into 4-byte floats, 200 bytes
    // that fit in the 400 asked for.
    EXPECT_EQ(decoder->status(), 0);
    EXPECT_EQ(buffer.size(), 50u * 4);
    buffer.resize(400);
    decoder->requestData(buffer);
    EXPECT_TRUE(buffer.empty());   // the end

    // Detaching the source ends the output.
    auto encoder = AudioConverterWrapper::converterWithInputFormat(floats, ulaw);
    encoder->setSource(std::make_shared<ByteSource>(asBytes(sine(100, 1)), 4));
    // Replacing the source with nullptr drops the 100 frames the first source still held.
    encoder->setSource(nullptr);
    buffer.resize(400);
    encoder->requestData(buffer);
    EXPECT_TRUE(buffer.empty());

    // A source with nothing at all gives nothing.
    encoder->setSource(std::make_shared<ByteSource>(std::vector<uint8_t>{}, 4));
    buffer.resize(400);
    encoder->requestData(buffer);
    EXPECT_TRUE(buffer.empty());
    // Status 0 with an empty buffer marks a plain end, not an error.
    EXPECT_EQ(encoder->status(), 0);
}

// Data that ends inside a packet decodes its whole packets.
TEST(CodecConverter, AStreamCutInsideAPacketKeepsItsWholePackets)
{
    const StreamDescription ima = stored(kAudioFormatAppleIMA4, 1);
    auto decoder = AudioConverterWrapper::converterWithInputFormat(ima, StreamDescription(8000.0, 1));
    ASSERT_NE(decoder, nullptr);
    // 88 bytes are two 34-byte mono IMA4 packets and 20 spare bytes. Unit 1 lets the source hand
    // over the partial packet too.
    decoder->setSource(std::make_shared<ByteSource>(std::vector<uint8_t>(2 * 34 + 20, 0x42), 1));
    // Only the two whole packets decode: 2 · 64 frames of 4 bytes, 512 bytes.
    EXPECT_EQ(drain(*decoder, 4096).size(), 128u * 4);
    EXPECT_EQ(decoder->status(), 0);
}

TEST(CodecConverter, RefusesFormatsItCannotConvert)
{
    // Captures the log so the refusal message can be checked after the loop.
    LogCapture log;
    const StreamDescription floats(8000.0, 2);
    AudioStreamBasicDescription noPacketSize = *stored(kAudioFormatAppleIMA4, 2).description();
    // A compressed format with no packet size.
    noPacketSize.mBytesPerPacket = 0;
    AudioStreamBasicDescription unknown = *stored(kAudioFormatULaw, 2).description();
    unknown.mFormatID = 0x61626364;   // 'abcd'
    const struct {
        const char* name;
        StreamDescription input;
        StreamDescription output;
    } cases[] = {
        {"packet size 0", StreamDescription(noPacketSize), floats},
        {"unknown format", StreamDescription(unknown), floats},
        {"channel count changes", stored(kAudioFormatULaw, 1), floats},
        {"rate changes", stored(kAudioFormatULaw, 2), StreamDescription(44100.0, 2)},
        {"stored to stored", stored(kAudioFormatULaw, 2), stored(kAudioFormatALaw, 2)},
        // MACE is decoded only.
        {"MACE encoding", floats, stored(kAudioFormatMACE3, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refused pair gives nullptr instead of a converter.
        EXPECT_EQ(AudioConverterWrapper::converterWithInputFormat(c.input, c.output), nullptr);
    }
    // contains() passes if any of the refusals logged this line.
    EXPECT_TRUE(log.contains("AudioConverterWrapper initWithInputFormat:outputFormat: error in AudioConverterNew()"));
    // For MACE6 the capability queries allow decoding only.
    EXPECT_TRUE(AudioFormat::canDecode(stored(kAudioFormatMACE6, 1)));
    EXPECT_FALSE(AudioFormat::canEncode(stored(kAudioFormatMACE6, 1)));
}

// The packets of an AIFF-C file as the codec services read them.
TEST(AudioFileWrapper, ReadsWholePacketsFromAMark)
{
    TempDir dir;
    // Ten 68-byte stereo IMA4 packets, filled with bytes that follow their position, so a read
    // from the wrong offset shows up.
    Bytes packets(10 * 68);
    for (size_t i = 0; i < packets.size(); ++i) packets[i] = static_cast<uint8_t>(i * 7);
    // The values checked below come from this chunk: 2 channels, 10 packets, 22050 Hz and the
    // "ima4" compression type, followed by a name with its length byte of 7.
    Bytes comm = cat({be16(2), be32(10), be16(16), ext80(22050), text("ima4"), Bytes{7}, text("IMA 4:1")});
    writeFileBytes(dir.file("a.aifc"), AiffBuilder("AIFC").chunk("FVER", be32(0xA2805140)).chunk("COMM", comm).ssnd(packets).bytes());

    auto file = AudioFileWrapper::initWithContentsOfFile(dir.file("a.aifc"));
    ASSERT_NE(file, nullptr);
    const auto format = file->dataFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->description()->mFormatID, kAudioFormatAppleIMA4);
    EXPECT_EQ(format->numFramesPerPacket(), 64u);
    EXPECT_EQ(format->numChannels(), 2u);
    EXPECT_EQ(format->sampleRate(), 22050.0);
    EXPECT_EQ(file->maxPacketSize(), 68u);
    EXPECT_EQ(file->numPackets(), 10u);
    // This file carries no magic cookie.
    EXPECT_FALSE(file->magicCookie());

    const void* data = nullptr;
    uint32_t size = 67;   // less than a packet: nothing
    // A request smaller than one packet is not filled partly: it succeeds with 0 bytes.
    EXPECT_EQ(file->readRawDataIntoBuffer(data, size), 0);
    EXPECT_EQ(size, 0u);

    // The mark counts packets, not bytes or frames.
    file->setPacketMark(3);
    size = 2 * 68 + 60;   // room for two whole packets
    ASSERT_EQ(file->readRawDataIntoBuffer(data, size), 0);
    ASSERT_EQ(size, 2u * 68);
    const auto* bytes = static_cast<const uint8_t*>(data);
    EXPECT_EQ(Bytes(bytes, bytes + size), Bytes(packets.begin() + 3 * 68, packets.begin() + 5 * 68));
    // The mark advanced by the two packets read.
    EXPECT_EQ(file->packetMark(), 5);

    file->setPacketMark(1);
    size = 100 * 68;
    ASSERT_EQ(file->readRawDataIntoBuffer(data, size), 0);
    // A request beyond the data is clamped to the packets from the mark to the end, here 9 of
    // them.
    EXPECT_EQ(size, 9u * 68);   // to the end
    bytes = static_cast<const uint8_t*>(data);
    EXPECT_EQ(Bytes(bytes, bytes + size), Bytes(packets.begin() + 68, packets.end()));
    size = 68;
    ASSERT_EQ(file->readRawDataIntoBuffer(data, size), 0);
    // At the end, a read succeeds with 0 bytes.
    EXPECT_EQ(size, 0u);

    file->close();
    EXPECT_FALSE(file->isOpen());
    // Once closed, the file no longer reports a data format.
    EXPECT_FALSE(file->dataFormat());
}

TEST(AudioFileWrapper, RefusesWhatItCannotOpenOrWrite)
{
    TempDir dir;
    writeFileBytes(dir.file("text.aifc"), text("not a sound file at all"));
    std::string error;
    EXPECT_EQ(AudioFileWrapper::initWithContentsOfFile(dir.file("text.aifc"), &error), nullptr);
    // A file that exists but cannot be parsed fills in the error text.
    EXPECT_FALSE(error.empty());
    // A missing file gives nullptr when no error string is passed.
    EXPECT_EQ(AudioFileWrapper::initWithContentsOfFile(dir.file("missing.aifc")), nullptr);

    // The path is created empty before it is opened for writing.
    writeFileBytes(dir.file("out.aifc"), {});
    auto writer = AudioFileWrapper::initForWritingToFile(dir.file("out.aifc"), AudioFileWrapper::kAIFCFileType,
                                                         stored(kAudioFormatULaw, 2));
    ASSERT_NE(writer, nullptr);
    // µ-law stores 1 byte per sample, so 2 channels give 2 bytes per packet.
    EXPECT_EQ(writer->dataFormat()->description()->mBytesPerPacket, 2u);
    // Writing into a directory that does not exist is refused.
    EXPECT_EQ(AudioFileWrapper::initForWritingToFile(dir.file("missing/out.aifc"), AudioFileWrapper::kAIFCFileType,
                                                     stored(kAudioFormatULaw, 2)),
              nullptr);
    EXPECT_EQ(AudioFileWrapper::initForWritingToFile(dir.file("out.aifc"), AudioFileWrapper::kAIFCFileType,
                                                     stored(kAudioFormatMACE3, 2), &error),
              nullptr);
    // `error` is reused from the first refusal, so only the substring is checked.
    EXPECT_NE(error.find("no encoder"), std::string::npos) << error;
}
