/*
 * Runs audio through an FFmpeg codec in one direction, decoding stored packets to floats or
 * encoding floats to packets. fill() first hands out output held back from an earlier call. It
 * then pulls input from the owner's source, sized to the room left, passes whole input units to
 * the codec through process(), and copies results out through takeStaged(). Bytes short of a unit
 * wait in mCarry, and output that did not fit waits in the staged buffers, with mStagedStart
 * marking how much has gone. When the source delivers nothing, the codec is flushed once; mDrained
 * then stops further pulls until reset() reopens the codec and clears everything held.
 */
#include "codec/CodecConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "codec/AudioConverterWrapper.h"
#include "foundation/Log.h"
#include "platform/ffmpeg/FFmpegCodec.h"

namespace aurovel {

namespace {

// Input asked for in one pull: at most this many frames' worth. Small enough
// that the source's buffers are reused from the heap rather than mapped anew.
constexpr size_t kMaxPullFrames = 8192;

bool sameRate(double a, double b)
{
    // Rates match within a millionth of the first rate (an absolute 1e-6 below a rate of 1): 44100
    // and 44100.04 differ by 0.04 ≤ 0.0441, so they match.
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a));
}

} // namespace

CodecConverter::CodecConverter(std::unique_ptr<FFmpegCodec> codec, const StreamDescription& input,
                               const StreamDescription& output, bool encoding)
    : mCodec(std::move(codec)), mInput(input), mOutput(output), mEncoding(encoding)
{
    const StreamDescription& stored = encoding ? output : input;
    const StreamDescription& floats = encoding ? input : output;
    // The input unit is one float frame when encoding and one stored packet when decoding. Encoded
    // bytes go out one at a time, while decoded output goes out in whole float frames.
    mInputUnit = encoding ? floats.description()->mBytesPerFrame : stored.description()->mBytesPerPacket;
    mOutputUnit = encoding ? 1 : floats.description()->mBytesPerFrame;
}

CodecConverter::~CodecConverter() = default;

std::unique_ptr<CodecConverter> CodecConverter::create(const StreamDescription& input, const StreamDescription& output,
                                                       std::string* error)
{
    auto refuse = [&](const std::string& reason) -> std::unique_ptr<CodecConverter> {
        if (error) *error = reason;
        return nullptr;
    };
    // Exactly one side must be native float; float-to-float and stored-to-stored are both refused.
    const bool encoding = input.isNativeFloat() && !output.isNativeFloat();
    const bool decoding = output.isNativeFloat() && !input.isNativeFloat();
    if (!encoding && !decoding) return refuse("one side of a codec conversion must be the float format");
    const StreamDescription& stored = encoding ? output : input;
    const StreamDescription& floats = encoding ? input : output;
    if (stored.numChannels() != floats.numChannels()) return refuse("a codec conversion keeps the channel count");
    if (!sameRate(stored.sampleRate(), floats.sampleRate())) return refuse("a codec conversion keeps the sample rate");
    std::string reason;
    auto codec = encoding ? FFmpegCodec::encoder(*stored.description(), &reason)
                          : FFmpegCodec::decoder(*stored.description(), &reason);
    if (!codec) return refuse(reason);
    return std::unique_ptr<CodecConverter>(new CodecConverter(std::move(codec), input, output, encoding));
}

bool CodecConverter::reset()
{
    const StreamDescription& stored = mEncoding ? mOutput : mInput;
    // A failed reopen writes its reason into mError and keeps the old codec, yet the held input
    // and output below are cleared either way.
    auto codec = mEncoding ? FFmpegCodec::encoder(*stored.description(), &mError)
                           : FFmpegCodec::decoder(*stored.description(), &mError);
    mCarry.clear();
    mStagedFloats.clear();
    mStagedBytes.clear();
    mStagedStart = 0;
    mInputEnded = false;
    mDrained = false;
    if (!codec) return false;
    mCodec = std::move(codec);
    return true;
}

uint64_t CodecConverter::damagedPackets() const
{
    return mCodec->damagedPackets();
}

uint32_t CodecConverter::outputBufferSizeForLength(uint32_t inputBytes) const
{
    const AudioStreamBasicDescription& stored = *(mEncoding ? mOutput : mInput).description();
    const uint64_t frameBytes = (mEncoding ? mInput : mOutput).description()->mBytesPerFrame;
    // 0 when any unit is unknown. When encoding, 8-byte frames and 64-frame, 34-byte packets turn
    // 1000 bytes into 125 frames, rounded up to 2 packets, or 68 bytes. When decoding, 100 bytes
    // make 2 whole packets of 128 frames, or 1024 bytes; a partial packet counts for nothing.
    if (stored.mBytesPerPacket == 0 || stored.mFramesPerPacket == 0 || frameBytes == 0) return 0;
    uint64_t bytes;
    if (mEncoding) {
        const uint64_t frames = inputBytes / frameBytes;
        bytes = (frames + stored.mFramesPerPacket - 1) / stored.mFramesPerPacket * stored.mBytesPerPacket;
    } else {
        bytes = static_cast<uint64_t>(inputBytes / stored.mBytesPerPacket) * stored.mFramesPerPacket * frameBytes;
    }
    // A result beyond the 32-bit range is reported as 0, as though it could not be told.
    return bytes > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(bytes);
}

size_t CodecConverter::takeStaged(uint8_t* out, size_t room)
{
    if (mEncoding) {
        // Copying starts at mStagedStart; once all is taken the buffer is emptied, so it does not
        // keep growing across calls.
        const size_t n = std::min(room, mStagedBytes.size() - mStagedStart);
        if (n) std::memcpy(out, mStagedBytes.data() + mStagedStart, n);
        mStagedStart += n;
        if (mStagedStart == mStagedBytes.size()) {
            mStagedBytes.clear();
            mStagedStart = 0;
        }
        return n;
    }
    // Only whole floats are copied: 10 bytes of room take 2 floats, or 8 bytes.
    const size_t n = std::min(room / sizeof(float), mStagedFloats.size() - mStagedStart);
    if (n) std::memcpy(out, mStagedFloats.data() + mStagedStart, n * sizeof(float));
    mStagedStart += n;
    if (mStagedStart == mStagedFloats.size()) {
        mStagedFloats.clear();
        mStagedStart = 0;
    }
    return n * sizeof(float);
}

bool CodecConverter::process(const uint8_t* bytes, size_t count)
{
    // Whole units go to the codec; a piece of one waits for the rest.
    const uint8_t* data = bytes;
    size_t size = count;
    // The carry is used only when a remainder is already waiting or this chunk does not end on a
    // unit; otherwise the codec reads the caller's bytes directly.
    if (!mCarry.empty() || count % mInputUnit != 0) {
        mCarry.insert(mCarry.end(), bytes, bytes + count);
        data = mCarry.data();
        size = mCarry.size();
    }
    // With 34-byte units and 100 bytes, 68 go to the codec and 32 wait.
    const size_t whole = size / mInputUnit * mInputUnit;
    bool ok = true;
    if (whole > 0) {
        if (mEncoding) {
            ok = mCodec->encode(reinterpret_cast<const float*>(data), whole / mInputUnit, mStagedBytes);
        } else {
            ok = mCodec->decode(data, whole, mStagedFloats);
        }
    }
    if (data == mCarry.data()) {
        // Only the part the codec consumed is erased; the remainder stays for the next call.
        mCarry.erase(mCarry.begin(), mCarry.begin() + static_cast<std::ptrdiff_t>(whole));
    }
    // mError changes only on failure, so an earlier message stays otherwise.
    if (!ok) mError = mCodec->error();
    return ok;
}

int32_t CodecConverter::fill(AudioConverterWrapper& owner, void* output, uint32_t& ioOutputBytes)
{
    // The room is rounded down to whole output units: 100 bytes with 8-byte frames give 96.
    const size_t room = ioOutputBytes / mOutputUnit * mOutputUnit;
    ioOutputBytes = 0;
    auto* out = static_cast<uint8_t*>(output);
    // A null buffer yields 0 bytes and success, and no input is pulled.
    if (!out) return 0;
    const AudioStreamBasicDescription& stored = *(mEncoding ? mOutput : mInput).description();
    const size_t frameBytes = (mEncoding ? mInput : mOutput).description()->mBytesPerFrame;

    int32_t status = 0;
    // Output staged earlier goes out first, keeping the stream in order before new input is
    // pulled.
    size_t produced = takeStaged(out, room);
    while (produced < room && !mDrained) {
        if (mInputEnded) {
            // Everything has gone in: what the codec still holds comes out.
            const bool ok = mEncoding ? mCodec->finishEncoding(mStagedBytes) : mCodec->finishDecoding(mStagedFloats);
            // The flush happens only once: mDrained is set even when it fails, so later calls only
            // hand out what is staged.
            mDrained = true;
            mCarry.clear();   // a piece of a packet at the very end cannot be decoded
            if (!ok) {
                mError = mCodec->error();
                status = AudioConverterWrapper::kConversionFailedStatus;
                break;
            }
            produced += takeStaged(out + produced, room - produced);
            continue;
        }
        // As much input as the room left calls for, in whole units.
        const size_t left = room - produced;
        size_t frames;
        if (mEncoding) {
            // Encoding: the room left, in packets rounded up, sets the frames. With 100 bytes and
            // 34-byte, 64-frame packets that is 3 packets, or 192 frames. Decoding rounds the
            // bytes up to frames instead.
            const size_t packets = (left + stored.mBytesPerPacket - 1) / stored.mBytesPerPacket;
            frames = packets * stored.mFramesPerPacket;
        } else {
            frames = (left + frameBytes - 1) / frameBytes;
        }
        // At least one packet's frames, and at most kMaxPullFrames, are asked for.
        frames = std::clamp<size_t>(frames, stored.mFramesPerPacket, kMaxPullFrames);
        size_t ask = mEncoding ? frames * frameBytes
                               : (frames + stored.mFramesPerPacket - 1) / stored.mFramesPerPacket * stored.mBytesPerPacket;
        // The cap keeps the request within the 32-bit size the source takes.
        ask = std::min<size_t>(ask, std::numeric_limits<uint32_t>::max() / 2);
        uint32_t size = static_cast<uint32_t>(ask);
        const void* data = nullptr;
        status = owner.readRawDataIntoBuffer(data, size);
        if (status != 0) break;   // this request ends here; the stream goes on next time
        // Zero bytes or a null pointer from the source mark the end of input; the next pass
        // through the loop flushes the codec.
        if (size == 0 || !data) {
            mInputEnded = true;
            continue;
        }
        // Any bytes the source returns beyond the request are ignored.
        if (!process(static_cast<const uint8_t*>(data), std::min<size_t>(size, ask))) {
            status = AudioConverterWrapper::kConversionFailedStatus;
            break;
        }
        produced += takeStaged(out + produced, room - produced);
    }
    if (status == AudioConverterWrapper::kConversionFailedStatus && !mError.empty())
        Log::format("Codec conversion failed: %s", mError.c_str());
    // Fewer bytes than the room mean the input has run out, the source returned a non-zero status,
    // or the codec failed.
    ioOutputBytes = static_cast<uint32_t>(produced);
    return status;
}

} // namespace aurovel
