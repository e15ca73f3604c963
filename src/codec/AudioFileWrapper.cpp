/*
 * Opens a sound file for reading its packets in one of two ways: through the FFmpeg-backed reader,
 * or straight from a descriptor at a byte offset the caller has located. It can also check a file
 * and format before the caller writes that file itself. Both reading paths end in
 * readRawDataIntoBuffer, which hands out whole packets of maxPacketSize() bytes from the packet
 * mark and advances the mark by the packets delivered. mFormat holds the format on every path, and
 * close() drops both readers, after which dataFormat() and maxPacketSize() report nothing.
 */
#include "codec/AudioFileWrapper.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ffmpeg/FFmpegAudioFile.h"
#include "platform/ffmpeg/FFmpegFormats.h"

namespace aurovel {

std::shared_ptr<AudioFileWrapper> AudioFileWrapper::initWithContentsOfFile(const std::string& path, std::string* error)
{
    struct stat st;
    // Missing paths and anything that is not a regular file, such as a directory or a device, are
    // refused before the reader is asked to open them.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "the file cannot be opened for decoding";
        return nullptr;
    }
    auto file = FFmpegAudioFile::open(path, error);
    if (!file) return nullptr;
    auto wrapper = std::shared_ptr<AudioFileWrapper>(new AudioFileWrapper());
    wrapper->mFormat = StreamDescription(file->dataFormat());
    wrapper->mFile = std::move(file);
    wrapper->mIsOpen = true;
    return wrapper;
}

std::shared_ptr<AudioFileWrapper> AudioFileWrapper::initWithPacketsOfFile(const std::string& path,
                                                                          const StreamDescription& format,
                                                                          uint64_t dataOffset, uint64_t numPackets,
                                                                          std::string* error)
{
    // Without a fixed packet size readRawDataIntoBuffer could not count whole packets, so such a
    // format is refused here rather than at the first read.
    if (format.description()->mBytesPerPacket == 0 || format.numFramesPerPacket() == 0) {
        if (error) *error = "the packet size of the sound data cannot be told";
        return nullptr;
    }
    // O_CLOEXEC keeps the descriptor from passing into programs started with exec.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    auto wrapper = std::shared_ptr<AudioFileWrapper>(new AudioFileWrapper());
    wrapper->mFormat = format;
    wrapper->mRawFile = std::move(fd);
    // The offset and count are kept as given and not checked against the file's length; a file
    // that is too short just yields fewer packets when read.
    wrapper->mRawOffset = dataOffset;
    wrapper->mRawPackets = numPackets;
    wrapper->mIsOpen = true;
    return wrapper;
}

std::shared_ptr<AudioFileWrapper> AudioFileWrapper::initForWritingToFile(const std::string& path, uint32_t fileType,
                                                                         const StreamDescription& format,
                                                                         std::string* error)
{
    auto refuse = [&](const std::string& reason) -> std::shared_ptr<AudioFileWrapper> {
        if (error) *error = reason;
        return nullptr;
    };
    if (fileType != kAIFCFileType) return refuse("only AIFF-C files are written in compressed formats");
    struct stat st;
    // Nothing here creates the file, so it must already exist as a writable regular file.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), W_OK) != 0)
        return refuse("the file to write does not exist or cannot be written");
    // The check runs on a copy, so the caller's format is not altered; the completed copy becomes
    // the wrapper's format.
    StreamDescription complete = format;
    if (!complete.useAudioFormatToValidateDescription()) return refuse("the format has no known packet layout");
    if (!FFmpegFormats::canEncode(*complete.description())) {
        const std::string name = FFmpegFormats::codecName(*complete.description());
        // When the codec library has no name for the format either, the message says "this
        // format".
        return refuse("the codec library has no encoder for " + (name.empty() ? std::string("this format") : name));
    }
    auto wrapper = std::shared_ptr<AudioFileWrapper>(new AudioFileWrapper());
    wrapper->mFormat = complete;
    wrapper->mIsOpen = true;
    wrapper->mForWriting = true;
    return wrapper;
}

AudioFileWrapper::~AudioFileWrapper()
{
    close();
}

void AudioFileWrapper::close()
{
    // Dropping the reader and the descriptor releases the file; the packet mark is left as it was.
    mFile.reset();
    mRawFile.reset();
    mIsOpen = false;
}

std::optional<StreamDescription> AudioFileWrapper::dataFormat() const
{
    if (!mIsOpen) return std::nullopt;
    return mFormat;
}

uint64_t AudioFileWrapper::numPackets() const
{
    // The raw path reports the caller's count; a writer has neither reader and gets 0.
    if (mRawFile) return mRawPackets;
    return mFile ? mFile->numPackets() : 0;
}

std::optional<uint64_t> AudioFileWrapper::dataOffset() const
{
    if (mRawFile) return mRawOffset;
    // A reader offset of 0 is taken as unknown and reported as none.
    if (mFile && mFile->dataOffset() > 0) return mFile->dataOffset();
    return std::nullopt;
}

uint32_t AudioFileWrapper::maxPacketSize() const
{
    return mIsOpen ? mFormat.description()->mBytesPerPacket : 0;
}

std::optional<std::vector<uint8_t>> AudioFileWrapper::magicCookie() const
{
    // An empty cookie is reported as none, not as an empty vector.
    if (!mFile || mFile->magicCookie().empty()) return std::nullopt;
    return mFile->magicCookie();
}

int32_t AudioFileWrapper::readRawDataIntoBuffer(const void*& data, uint32_t& ioSize)
{
    const uint32_t packetSize = maxPacketSize();
    // The request is cut to whole packets: with 34-byte packets, 100 bytes ask for 2 packets (68
    // bytes), and anything under 34 asks for none.
    const uint32_t packets = packetSize > 0 ? ioSize / packetSize : 0;
    // Clearing first means a call that reads nothing reports 0 bytes, and the previous call's
    // bytes are no longer valid.
    mBuffer.clear();
    if (mFile && packets > 0) {
        const size_t read = mFile->readPackets(mPacketMark, packets, mBuffer);
        mPacketMark += static_cast<int64_t>(read);
    } else if (mRawFile && packets > 0 && mPacketMark >= 0 && static_cast<uint64_t>(mPacketMark) < mRawPackets) {
        // With 10 packets left and 16 asked for, 10 are read.
        const uint64_t count = std::min<uint64_t>(packets, mRawPackets - static_cast<uint64_t>(mPacketMark));
        mBuffer.resize(static_cast<size_t>(count * packetSize));
        // Byte position of the mark: offset 54, mark 3 and 34-byte packets give 54 + 3 × 34 = 156.
        const uint64_t start = mRawOffset + static_cast<uint64_t>(mPacketMark) * packetSize;
        const ssize_t got = readFully(mRawFile.get(), mBuffer.data(), mBuffer.size(), static_cast<off_t>(start));
        // Whole packets only: one the file cuts short is left out.
        mBuffer.resize(got < 0 ? 0 : static_cast<size_t>(got) / packetSize * packetSize);
        // The mark advances only by the packets kept, so after a short read the next call starts
        // at the first missing packet.
        mPacketMark += static_cast<int64_t>(mBuffer.size() / packetSize);
    }
    data = mBuffer.empty() ? nullptr : mBuffer.data();
    ioSize = static_cast<uint32_t>(mBuffer.size());
    // The status is 0 on every path; the end of data, and a failed read too, shows only as 0
    // bytes.
    return 0;
}

} // namespace aurovel
