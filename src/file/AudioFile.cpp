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
    closeFile();
    mFilePath = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        mError = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        mError = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return false;
    }
    mFile = fd;
    mFileLength = static_cast<uint64_t>(st.st_size);
    return true;
}

void AudioFile::setFile(int fd)
{
    closeFile();
    mFile = fd;
}

void AudioFile::closeFile()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    mLastBlock.clear();
    if (mFile >= 0) {
        ::close(mFile);
        mFile = -1;
    }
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
    double frames = std::trunc(seconds * mSampleRate);
    if (!(frames > 0)) frames = 0;
    return dataOffset() + static_cast<uint64_t>(frames) * static_cast<uint64_t>(frameSize());
}

size_t AudioFile::readRaw(uint64_t offset, void* destination, size_t count)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    if (mFile < 0) return 0;
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(destination);
    while (done < count) {
        ssize_t n = ::pread(mFile, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::vector<uint8_t> AudioFile::readDataAtOffset(uint64_t offset, uint32_t numBytes)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    if (offset >= mLastBlockOffset && offset - mLastBlockOffset <= mLastBlock.size() &&
        numBytes <= mLastBlock.size() - (offset - mLastBlockOffset)) {
        const auto* first = mLastBlock.data() + (offset - mLastBlockOffset);
        return std::vector<uint8_t>(first, first + numBytes);
    }
    // Read ahead: a reader going through the file block by block (an effect run,
    // playback) then makes one system call in sixteen.
    constexpr uint32_t kReadAhead = 262144;
    mLastBlock.resize(std::max(numBytes, kReadAhead));
    mLastBlock.resize(readRaw(offset, mLastBlock.data(), mLastBlock.size()));
    mLastBlockOffset = offset;
    const size_t got = std::min<size_t>(numBytes, mLastBlock.size());
    return std::vector<uint8_t>(mLastBlock.begin(), mLastBlock.begin() + static_cast<std::ptrdiff_t>(got));
}

bool AudioFile::writeData(const uint8_t* bytes, size_t count, int64_t offset)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    mLastBlock.clear();
    if (mFile < 0) {
        mError = "the file is not open for writing";
        return false;
    }
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(mFile, bytes + done, count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            mError = n < 0 ? std::strerror(errno) : "the disk is full";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool AudioFile::writeFloatData(const float* interleaved, size_t numFloats, int64_t frameOffset)
{
    std::vector<uint8_t> bytes(numFloats * static_cast<size_t>(sampleSizeInBytes()));
    AudioData::convertFromFloat(interleaved, numFloats, mSampleSize, bytes.data());
    return writeData(bytes.data(), bytes.size(),
                     static_cast<int64_t>(dataOffset()) + frameOffset * frameSize());
}

bool AudioFile::saveFrames(const FrameSource& source, ProgressSheet* progress)
{
    mCancelled = false;
    const int64_t framesToWrite = source.numFrames();
    mNumChannels = source.numChannels();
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
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(framesToWrite - written, 32768));
        auto samples = std::make_shared<std::vector<float>>();
        if (!source.readInterleaved(written, n, *samples)) {
            writer.wait();
            mError = "the document could not be read";
            return false;
        }
        if (!writer.start([this, samples, at = written] { return writeFloatData(samples->data(), samples->size(), at); }))
            return false;
        written += n;
        if (progress) {
            progress->setProgressValue(static_cast<double>(written) / static_cast<double>(framesToWrite));
            if (progress->isCancelled()) {
                writer.wait();
                mCancelled = true;
                mError = "the save was cancelled";
                return false;
            }
        }
    }
    if (!writer.wait()) return false;
    return finalizeWriting();
}

bool AudioFile::readFileStart(const std::string& path, uint8_t* destination, size_t count)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, destination + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == count;
}

std::vector<uint8_t> copyCStringToPString(const std::string& text)
{
    const size_t n = std::min<size_t>(text.size(), 255);
    std::vector<uint8_t> p(n + 1);
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p.data() + 1, text.data(), n);
    return p;
}

} // namespace aurovel
