/*
 * Writes a document's frames through an FFmpeg encoder. EncoderOptions::setup turns the type name
 * and metadata into an EncoderSetup, and saveFrames opens the encoder on the already open mFile.
 * It then reads the source in blocks of kBlockFrames interleaved frames; each block is resampled
 * when the format demands another rate, turned into integers when the setup names a bit depth, and
 * written. After the last block the resampler is drained and the encoder finished. Errors land in
 * mError, a cancel in mCancelled, and mNumFrames is set only on success.
 */
#include "file/EncodedFile.h"

#include <algorithm>
#include <cmath>

#include "file/AudioData.h"
#include "file/EncoderOptions.h"
#include "file/FrameSource.h"
#include "foundation/ProgressSheet.h"
#include "platform/ffmpeg/FFmpegEncoder.h"
#include "platform/soxr/SoxrResampler.h"

namespace aurovel {

namespace {

// Frames read from the source per pass, and also the output room, in frames, of each resampler
// flush.
constexpr int32_t kBlockFrames = 32768;

// Floats as left-justified 32-bit integers of `bits` bits, by the rule every
// writer of stored integers follows, so lossless files hold the same samples.
void toIntegers(const std::vector<float>& floats, int32_t bits, std::vector<int32_t>& out)
{
    // Bytes per packed sample, rounded up: 16 bits give 2 and 24 bits give 3.
    const size_t bytesPerSample = static_cast<size_t>((bits + 7) / 8);
    std::vector<uint8_t> bytes(floats.size() * bytesPerSample);
    AudioData::convertFromFloat(floats.data(), floats.size(), bits, bytes.data());
    out.resize(floats.size());
    for (size_t i = 0; i < floats.size(); ++i) {
        uint32_t value = 0;
        // Byte 0 of each sample goes to bits 31..24, byte 1 to bits 23..16 and so on. With 24 bits
        // the low byte of the result stays zero, and with 16 bits the low two bytes do.
        for (size_t b = 0; b < bytesPerSample; ++b) value |= static_cast<uint32_t>(bytes[i * bytesPerSample + b]) << (24 - 8 * b);
        out[i] = static_cast<int32_t>(value);
    }
}

} // namespace

EncodedFile::EncodedFile(std::string typeName, double sampleRate, int32_t sampleSize, int32_t numChannels)
    : AudioFile(sampleRate, sampleSize, numChannels), mTypeName(std::move(typeName))
{
}

bool EncodedFile::saveFrames(const FrameSource& source, ProgressSheet* progress)
{
    // Cleared first so that a failure below is never mistaken for a cancel left over from an
    // earlier save.
    mCancelled = false;
    // The source's channel count wins over the one given at construction, and every block size
    // below is divided by it.
    mNumChannels = source.numChannels();
    const int64_t framesToWrite = source.numFrames();
    const auto setup = EncoderOptions::setup(mTypeName, mMetadata, mSampleSize, &mError);
    if (!setup) return false;
    if (!mFile) {
        mError = "the file is not open for writing";
        return false;
    }

    const double inputRate = source.sampleRate();
    const double outputRate = setup->outputRate > 0 ? setup->outputRate : inputRate;
    // The rate must be a whole number from 1 to 1e6, and the negated form also rejects NaN. For
    // example 44100.5 fails, and the cast to int below cannot overflow.
    if (!(outputRate >= 1 && outputRate <= 1e6) || outputRate != std::floor(outputRate)) {
        mError = "a sample rate of " + std::to_string(outputRate) + " Hz cannot be encoded";
        return false;
    }
    std::unique_ptr<SoxrResampler> resampler;
    // Only a rate change needs a resampler; while it is null, blocks go straight to the encoder.
    if (outputRate != inputRate) {
        // High (20-bit) quality: far below what the lossy encoder keeps, and a
        // fifth of the time of the very high setting.
        resampler = SoxrResampler::create(inputRate, outputRate, static_cast<unsigned>(mNumChannels),
                                          SoxrResampler::Quality::High, &mError);
        if (!resampler) return false;
    }

    EncoderRequest request;
    request.muxer = setup->muxer;
    request.encoder = setup->encoder;
    request.sampleRate = static_cast<int>(outputRate);
    request.channels = mNumChannels;
    request.bitRate = setup->bitRate;
    request.quality = setup->quality;
    request.compressionLevel = setup->compressionLevel;
    request.bits = setup->bits;
    request.tags = tagsOfMetadata(mMetadata);
    auto encoder = FFmpegEncoder::open(mFile.get(), request, &mError);
    if (!encoder) return false;
    // Updated only after the encoder opened, so a failed save leaves the sample size as it was.
    if (setup->bits > 0) mSampleSize = setup->bits;

    std::vector<float> samples;
    std::vector<float> resampled;
    std::vector<int32_t> integers;
    auto encode = [&](const std::vector<float>& block) {
        const size_t frames = block.size() / static_cast<size_t>(mNumChannels);
        // Empty blocks, which the resampler may return, are skipped instead of being handed to the
        // encoder.
        if (frames == 0) return true;
        if (setup->bits > 0) {
            toIntegers(block, setup->bits, integers);
            return encoder->writeIntegers(integers.data(), frames);
        }
        return encoder->writeFloats(block.data(), frames);
    };
    auto failed = [&] {
        mError = encoder->error();
        return false;
    };

    int64_t written = 0;
    while (written < framesToWrite) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(framesToWrite - written, kBlockFrames));
        if (!source.readInterleaved(written, n, samples)) {
            mError = "the document could not be read";
            return false;
        }
        if (resampler) {
            size_t used = 0;
            size_t offset = 0;
            while (offset < static_cast<size_t>(n)) {
                // The output room is the remaining input scaled by ratio() and rounded up, plus 64
                // frames of slack. With a ratio of 1.5 and 100 frames left, that is 214 frames.
                const size_t room = static_cast<size_t>(std::ceil((n - offset) * resampler->ratio())) + 64;
                resampled.resize(room * static_cast<size_t>(mNumChannels));
                size_t done = 0;
                if (!resampler->process(samples.data() + offset * static_cast<size_t>(mNumChannels), n - offset, used,
                                        resampled.data(), room, done)) {
                    mError = resampler->error();
                    return false;
                }
                // process() may consume only part of the input, so the loop keeps feeding from the
                // first unused frame.
                offset += used;
                resampled.resize(done * static_cast<size_t>(mNumChannels));
                if (!encode(resampled)) return failed();
                // When the resampler neither took input nor gave output, another pass would make
                // no progress.
                if (used == 0 && done == 0) break;
            }
        } else if (!encode(samples)) {
            return failed();
        }
        written += n;
        if (progress) {
            // Progress counts source frames, not resampled ones, and the max keeps an empty source
            // from dividing by zero.
            progress->setProgressValue(static_cast<double>(written) / static_cast<double>(std::max<int64_t>(1, framesToWrite)));
            if (progress->isCancelled()) {
                mCancelled = true;
                mError = "the save was cancelled";
                return false;
            }
        }
    }
    if (resampler) {
        // Drains the resampler's buffered tail in pieces of at most kBlockFrames frames until a
        // flush yields nothing.
        for (;;) {
            resampled.resize(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(mNumChannels));
            size_t done = 0;
            if (!resampler->flush(resampled.data(), kBlockFrames, done)) {
                mError = resampler->error();
                return false;
            }
            if (done == 0) break;
            resampled.resize(done * static_cast<size_t>(mNumChannels));
            if (!encode(resampled)) return failed();
        }
    }
    if (!encoder->finish()) return failed();
    // Records the source's frame count, even when the file holds a resampled number of frames.
    mNumFrames = static_cast<uint64_t>(framesToWrite);
    return true;
}

} // namespace aurovel
