/*
 * Implements the common base of sound file readers and writers: opening a regular file, byte
 * access serialised by mAccessLock, a one-block read cache, float-to-sample writing and the
 * block-by-block save loop. readDataAtOffset serves a request from mLastBlock when the request
 * lies wholly inside it, and otherwise refills that block through readRaw. writeData empties the
 * block, so later reads never see bytes older than a write. saveFrames calls writeHeader once,
 * hands each block to a BackgroundJob that runs writeFloatData, and calls finalizeWriting only
 * after the last job has succeeded.
 */
#include "file/AudioFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/AudioData.h"
#include "file/FrameSource.h"
#include "foundation/BackgroundJob.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

AudioFile::AudioFile(double sampleRate, int32_t sampleSize, int32_t numChannels)
    : mSampleRate(sampleRate), mSampleSize(sampleSize), mNumChannels(numChannels)
{
}

AudioFile::~AudioFile()
{
    closeFile();
}

bool AudioFile::openForReading(const std::string& path)
{
    // The previous descriptor and its cached block are dropped first, so an object can be reopened
    // on another path.
    closeFile();
    mFilePath = path;
    struct stat st;
    FileDescriptor file = openRegularFile(path, &st);
    if (!file) {
        // openRegularFile's errno picks the message: EISDIR and EINVAL get their own wording, and
        // any other code gets the system text.
        mError = errno == EISDIR ? "it is a folder" : errno == EINVAL ? "it is not a regular file" : std::strerror(errno);
        return false;
    }
    mFile = std::move(file);
    mFileLength = static_cast<uint64_t>(st.st_size);
    return true;
}

void AudioFile::setFile(int fd)
{
    closeFile();
    // closeFile runs first, so the old descriptor and cache go before mFile takes ownership of fd.
    mFile.reset(fd);
}

void AudioFile::closeFile()
{
    // The lock keeps the cache and descriptor from changing while readDataAtOffset or readRaw is
    // using them on another thread.
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    mLastBlock.clear();
    mFile.reset();
}

double AudioFile::bitRate() const
{
    return metadataDouble(mMetadata, kNominalBitRateKey, 0.0);
}

void AudioFile::setBitRate(double bitsPerSecond)
{
    mMetadata = metadataWith(mMetadata, kNominalBitRateKey, bitsPerSecond);
}

uint64_t AudioFile::offsetOfTime(double seconds) const
{
    // Partial frames are cut off. At 44100 Hz, 1.5 s gives 66150 frames; with two 16-bit channels
    // (frameSize 4) the answer is dataOffset() + 264600.
    double frames = std::trunc(seconds * mSampleRate);
    // Negative times and NaN, for which the comparison is false, both map to the first frame.
    if (!(frames > 0)) frames = 0;
    return dataOffset() + static_cast<uint64_t>(frames) * static_cast<uint64_t>(frameSize());
}

size_t AudioFile::readRaw(uint64_t offset, void* destination, size_t count)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    const ssize_t got = readFully(mFile.get(), destination, count, static_cast<off_t>(offset));
    // A read error, which is a negative count, is reported as zero bytes read.
    return got < 0 ? 0 : static_cast<size_t>(got);
}

std::vector<uint8_t> AudioFile::readDataAtOffset(uint64_t offset, uint32_t numBytes)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    // A hit needs the whole request inside the cached block; the subtractions are ordered so
    // unsigned values cannot wrap. With a 262144-byte block at 1000, a request of 200 bytes at
    // 263000 has only 144 bytes left and refills from 263000.
    if (offset >= mLastBlockOffset && offset - mLastBlockOffset <= mLastBlock.size() &&
        numBytes <= mLastBlock.size() - (offset - mLastBlockOffset)) {
        const auto* first = mLastBlock.data() + (offset - mLastBlockOffset);
        return std::vector<uint8_t>(first, first + numBytes);
    }
    // Read ahead: a reader going through the file block by block (an effect run,
    // playback) then makes one system call in sixteen.
    constexpr uint32_t kReadAhead = 262144;
    mLastBlock.resize(std::max(numBytes, kReadAhead));
    // The block shrinks to what was really read, so near the end of the file only valid bytes stay
    // cached.
    mLastBlock.resize(readRaw(offset, mLastBlock.data(), mLastBlock.size()));
    mLastBlockOffset = offset;
    // The answer is shorter than numBytes when the file ends first.
    const size_t got = std::min<size_t>(numBytes, mLastBlock.size());
    return std::vector<uint8_t>(mLastBlock.begin(), mLastBlock.begin() + static_cast<std::ptrdiff_t>(got));
}

bool AudioFile::writeData(const uint8_t* bytes, size_t count, int64_t offset)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    // The cache is emptied before the write, even a failing one.
    mLastBlock.clear();
    if (!mFile) {
        mError = "the file is not open for writing";
        return false;
    }
    if (!writeFully(mFile.get(), bytes, count, static_cast<off_t>(offset))) {
        mError = std::strerror(errno);
        return false;
    }
    return true;
}

bool AudioFile::writeFloatData(const float* interleaved, size_t numFloats, int64_t frameOffset)
{
    // Each float becomes one sample; 1000 floats at 24 bits need 3000 bytes.
    std::vector<uint8_t> bytes(numFloats * static_cast<size_t>(sampleSizeInBytes()));
    AudioData::convertFromFloat(interleaved, numFloats, mSampleSize, bytes.data());
    // The frame offset becomes a byte offset: dataOffset() + frameOffset * frameSize().
    return writeData(bytes.data(), bytes.size(),
                     static_cast<int64_t>(dataOffset()) + frameOffset * frameSize());
}

bool AudioFile::saveFrames(const FrameSource& source, ProgressSheet* progress)
{
    mCancelled = false;
    const int64_t framesToWrite = source.numFrames();
    // The channel count is set before writeHeader, so the header and frameSize() agree with the
    // source.
    mNumChannels = source.numChannels();
    // Sizes outside 1 to 32 bits are refused here; for them convertFromFloat would write only
    // zeros.
    if (mSampleSize < 1 || mSampleSize > 32) {
        mError = "a sample size of " + std::to_string(mSampleSize) + " bits cannot be saved";
        return false;
    }
    mNumFrames = static_cast<uint64_t>(framesToWrite);

    if (!writeHeader()) return false;

    // Each block is converted and written on a second thread while this one
    // reads the next from the document; only one block is in flight.
    BackgroundJob writer;
    int64_t written = 0;
    while (written < framesToWrite) {
        // Blocks hold at most 32768 frames; 100000 frames go as 32768, 32768, 32768 and 1696.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(framesToWrite - written, 32768));
        // Each block gets its own vector, which the job keeps alive while the next block is read
        // into a new one.
        auto samples = std::make_shared<std::vector<float>>();
        if (!source.readInterleaved(written, n, *samples)) {
            // The block already handed to the writer finishes before the error is reported.
            writer.wait();
            mError = "the document could not be read";
            return false;
        }
        // When start answers false, the save stops with whatever errorMessage() already holds.
        if (!writer.start([this, samples, at = written] { return writeFloatData(samples->data(), samples->size(), at); }))
            return false;
        written += n;
        if (progress) {
            // Progress counts the frames handed out; after two blocks of 100000 frames it is
            // 0.65536.
            progress->setProgressValue(static_cast<double>(written) / static_cast<double>(framesToWrite));
            if (progress->isCancelled()) {
                writer.wait();
                mCancelled = true;
                mError = "the save was cancelled";
                return false;
            }
        }
    }
    // finalizeWriting runs only when the last block was written.
    if (!writer.wait()) return false;
    return finalizeWriting();
}

bool AudioFile::readFileStart(const std::string& path, uint8_t* destination, size_t count)
{
    const FileDescriptor file = openRegularFile(path);
    // Fewer than count bytes read counts as failure.
    return file && readFully(file.get(), destination, count) == static_cast<ssize_t>(count);
}

std::vector<uint8_t> copyCStringToPString(const std::string& text)
{
    // The length byte holds at most 255, so a 300-character text keeps only its first 255 bytes.
    const size_t n = std::min<size_t>(text.size(), 255);
    std::vector<uint8_t> p(n + 1);
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p.data() + 1, text.data(), n);
    return p;
}

} // namespace aurovel
