#pragma once
// AIFF-C: the AIFF container with form type 'AIFC', a format-version chunk and
// a common chunk that names a compression type. Uncompressed big-endian data
// ('NONE') is read in place like AIFF. Every other type (the byte orders 'twos'
// and 'sowt', floats 'fl32'/'fl64', 'in24'/'in32', µ-law, A-law, IMA 4:1, MACE)
// is decoded once, when the document opens, through the codec services into
// sample sinks the document hands in (temporary sample files). Saving encodes
// through the codec services into the chosen compression type; 'NONE' is
// written like AIFF samples.
//
// The compression to write comes from the metadata key "compression type" (a
// four-character code as text, e.g. "ima4", "NONE"); a file read from disk puts
// its own there, so a document saved again keeps its compression. Without the key
// a new file is written as IMA 4:1, the options dialog's preselected format.
//
// Files are treated as hostile, as in AiffFile; compressed data that ends early
// keeps what was decoded and says so in decodingNote().
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "values/StreamDescription.h"
#include "file/AiffFile.h"

namespace aurovel {

class ProgressSheet;

class AifcFile : public AiffFile {
public:
    // An object for writing a new file (see AudioFile).
    AifcFile(double sampleRate, int32_t sampleSize, int32_t numChannels);
    ~AifcFile() override;

    // Whether the file starts with a 'FORM' header of form type 'AIFC'.
    static bool validateFileHeader(const std::string& path);
    // Opens an AIFF-C file for reading. nullptr when it cannot be read, with a
    // one-line reason in *error (when given).
    static std::shared_ptr<AifcFile> initWithContentsOfFile(const std::string& path, std::string* error = nullptr);

    // 'NONE': nothing (the samples are read in place). Otherwise the decoded
    // sound, one sink per channel from `makeSink` (decoded on the first call,
    // with a progress sheet; later calls answer the same sinks); empty when it
    // cannot be decoded (errorMessage() says why).
    SampleSinkList decodedChannels(const SampleSinkFactory& makeSink) override;
    bool requiresFileConversion() const override;
    // Asks for the compression (EncodingController, IMA 4:1 preselected); false
    // when the user cancels. The choice goes into the metadata.
    bool showOptionsDialog() override;
    std::string typeName() const override { return "AIFF-C Audio"; }

    // Saves as the compression chosen (see above). False when cancelled, when the
    // compression cannot be written or when the encoder fails.
    bool saveFrames(const FrameSource& source, ProgressSheet* progress) override;
    bool writeHeader() override;
    bool finalizeWriting() override;

    uint32_t compressionType() const { return mCompressionType; }
    // Also records the type under the metadata key.
    void setCompressionType(uint32_t type);
    // The display name written into the file ("IMA 4:1", "not compressed").
    std::string compressionName() const;
    // The common chunk's frame-count field: packets of compressed data.
    uint32_t numPackets() const { return mNumPackets; }
    // Bytes of stored sound data (read: present in the SSND chunk; written: what
    // the encoder produced, or the samples of 'NONE').
    uint64_t storedDataLength() const;
    // Empty, or why the document holds fewer frames than the file announces.
    const std::string& decodingNote() const { return mDecodingNote; }

    // The encoder's input: the next frames of the source being saved, as
    // interleaved floats. 0 bytes at the end of the range. Returns 0, or a
    // non-zero status when the document cannot be read.
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize);

    // The length byte and the bytes of `name` (at most 255), plus a zero byte
    // when that total is odd.
    static std::vector<uint8_t> paddedPascalString(const std::string& name);
    // Compression types a file can be written with: 'NONE', the PCM layouts and
    // the compressed formats the codec services can encode.
    static std::vector<uint32_t> writableCompressionTypes();
    // A compression type from its code, case-insensitive ("ima4", "ULAW", "none",
    // "sowt"), as canonically written; none for a type this class does not know.
    static std::optional<uint32_t> compressionTypeNamed(const std::string& name);
    // Logs "Encoders:" and the name of every encoder format the codec services offer.
    static void showListOfAvailableEncoders();

    // The progress sheet shown while a compressed file is decoded on opening
    // (nothing is shown by default; the editor and the command-line tool install
    // their own).
    using ProgressSheetFactory = std::function<std::unique_ptr<ProgressSheet>()>;
    static void setProgressSheetFactory(ProgressSheetFactory factory);

    static constexpr const char* kCompressionTypeKey = "compression type";

protected:
    FourCharCode formType() const override;
    std::string formatName() const override { return "AIFF-C"; }
    bool readCommonFormat(const uint8_t* comm, size_t body, uint32_t commSize, int16_t sampleSize) override;
    void readSoundData(uint64_t offset, uint64_t length, uint32_t commonFrames) override;

private:
    // The stored format of the data at this file's rate and channel count, as
    // read or as written.
    std::optional<StreamDescription> storedFormat(uint32_t type, bool forWriting = false) const;
    // Sample size of the common chunk of `type` (as read: the chunk's own).
    int32_t commonSampleSize(uint32_t type, bool forWriting = false) const;
    bool saveCompressed(const FrameSource& source, ProgressSheet* progress, uint32_t type);
    bool deinterleaveData(const float* data, size_t numFrames, const SampleSinkList& sinks);
    SampleSinkList decode(const SampleSinkFactory& makeSink);

    uint32_t mCompressionType;
    std::string mCompressionName;   // as read from the file
    uint32_t mNumPackets = 0;
    uint64_t mSoundDataLength = 0;
    const FrameSource* mConverterSource = nullptr;
    int64_t mConverterOffset = 0;
    int64_t mConverterLimit = 0;
    std::vector<float> mConverterBuffer;   // the encoder's current input, alive until the next pull
    std::vector<float> mChannelBuffer;     // one channel of decoded frames on its way to its sink
    int32_t mWrittenSampleSize = 16;       // common chunk sample size of the file being written
    bool mDecoded = false;
    SampleSinkList mDecodedChannels;
    std::string mDecodingNote;
};

} // namespace aurovel
