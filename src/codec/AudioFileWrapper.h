#pragma once
// A sound file opened through the codec services, handing its packets to a
// decoding converter (it is the converter's source), or a file about to be
// written in a compressed format. Packets all have the same size
// (maxPacketSize()); the packet formats are those AudioFormat lists.
//
// One thread at a time uses a wrapper.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/AudioConverterSource.h"
#include "foundation/FileIO.h"
#include "values/StreamDescription.h"

namespace aurovel {

class FFmpegAudioFile;

class AudioFileWrapper : public AudioConverterSource {
public:
    // A reader of the file's packets, or null (with the reason in *error) when the
    // file cannot be opened or its stream's packet size cannot be told.
    static std::shared_ptr<AudioFileWrapper> initWithContentsOfFile(const std::string& path,
                                                                    std::string* error = nullptr);
    // A reader of packets the caller has located itself: `numPackets` packets of
    // `format` (complete with its packet layout) from byte `dataOffset` of the file.
    // For containers whose header the caller has parsed and checked. Null (with
    // *error) when the file cannot be opened or the format has no packet size.
    static std::shared_ptr<AudioFileWrapper> initWithPacketsOfFile(const std::string& path,
                                                                   const StreamDescription& format,
                                                                   uint64_t dataOffset, uint64_t numPackets,
                                                                   std::string* error = nullptr);
    // A file about to be written in `format` ('AIFC' is the one file type): checks
    // that the file exists and can be written and that the format can be encoded,
    // and completes the format's packet layout. Null (with *error) otherwise.
    // Nothing is written; the caller writes the file itself.
    static std::shared_ptr<AudioFileWrapper> initForWritingToFile(const std::string& path, uint32_t fileType,
                                                                  const StreamDescription& format,
                                                                  std::string* error = nullptr);
    ~AudioFileWrapper() override;
    AudioFileWrapper(const AudioFileWrapper&) = delete;
    AudioFileWrapper& operator=(const AudioFileWrapper&) = delete;

    void close();
    bool isOpen() const { return mIsOpen; }

    // The stored packets' format; none once closed.
    std::optional<StreamDescription> dataFormat() const;
    // Packets the file announces; 0 when it does not tell (or for a writer).
    uint64_t numPackets() const;
    // Bytes of the largest packet; 0 when it cannot be told.
    uint32_t maxPacketSize() const;
    // Codec configuration bytes, or none.
    std::optional<std::vector<uint8_t>> magicCookie() const;
    // Byte offset in the file of the first packet; none when it cannot be told.
    std::optional<uint64_t> dataOffset() const;

    void setPacketMark(int64_t mark) { mPacketMark = mark; }
    int64_t packetMark() const { return mPacketMark; }

    // The converter's input: as many whole packets from packetMark() as fit the
    // requested byte count (none when it is smaller than one packet), advancing the
    // mark. 0 bytes at the end of the file. The bytes stay valid until the next call.
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) override;

    static constexpr uint32_t kAIFCFileType = 0x41494643;   // 'AIFC'

private:
    AudioFileWrapper() = default;

    std::unique_ptr<FFmpegAudioFile> mFile;
    // Packets located by the caller: read straight from this descriptor.
    FileDescriptor mRawFile;
    uint64_t mRawOffset = 0;
    uint64_t mRawPackets = 0;
    StreamDescription mFormat;
    int64_t mPacketMark = 0;
    bool mIsOpen = false;
    bool mForWriting = false;
    std::vector<uint8_t> mBuffer;
};

} // namespace aurovel
