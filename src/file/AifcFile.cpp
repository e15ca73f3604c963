/*
 * Reads and writes AIFF-C files on top of AiffFile's chunk handling, driven by a table that maps
 * each compression tag found in files to a canonical tag and either a PCM layout or a codec
 * format. readCommonFormat picks the table entry from the COMM chunk and readSoundData records the
 * SSND extent. For anything but 'NONE', decode pulls the packets through the codec converter into
 * per-channel sample sinks, and decodedChannels caches the result. On save, saveFrames resolves
 * the type from the metadata and sends 'NONE' to AudioFile's writer. Every other type goes to
 * saveCompressed, which writes a provisional header, feeds document frames to the encoder through
 * readRawDataIntoBuffer, then rewrites the header with the real sizes.
 */
#include "file/AifcFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "codec/AudioConverterSource.h"
#include "codec/AudioConverterWrapper.h"
#include "codec/AudioFileWrapper.h"
#include "codec/AudioFormat.h"
#include "file/EncodingController.h"
#include "file/FrameSource.h"
#include "foundation/ByteOrder.h"
#include "foundation/Extended80.h"
#include "foundation/Log.h"
#include "foundation/MacRoman.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

namespace {

constexpr FourCharCode kFormID = fourCC("FORM");
constexpr FourCharCode kAifcType = fourCC("AIFC");
constexpr FourCharCode kVersionID = fourCC("FVER");
constexpr FourCharCode kCommonID = fourCC("COMM");
constexpr FourCharCode kSoundDataID = fourCC("SSND");
constexpr FourCharCode kNone = fourCC("NONE");
constexpr uint32_t kAifcVersion1 = 0xA2805140;

// Upper bound of the 32-bit size and count fields of the FORM and COMM chunks.
constexpr uint64_t kMax32 = 0xFFFFFFFFull;
// The COMM body takes 2 channel bytes, a 4-byte count, a 2-byte sample size and a 10-byte rate,
// which makes 18 bytes. Adding the 4-byte type gives 22, so a COMM chunk declared at least this
// large carries a compression type.
constexpr uint32_t kCompressedCommonSize = 22;  // ... and the compression type
// Frames asked of the decoder at once while opening.
constexpr int64_t kDecodeBlockFrames = 65536;
// Bytes asked of the encoder at once while saving.
constexpr size_t kEncodeBufferBytes = 131072;
// Status of an encoder input that could not read the document.
constexpr int32_t kDocumentReadFailed = -1;

// Pcm entries keep their sample layout as flags and bits, while Compressed entries are described
// only by a codec format ID.
enum class Kind { Pcm, Compressed };

struct Compression {
    FourCharCode type;        // as found in files
    FourCharCode canonical;   // as written
    Kind kind;
    uint32_t formatID;        // the stored format (linear PCM for the PCM layouts)
    uint32_t bits;            // PCM: bits of a sample; 0 = the common chunk's sample size
    uint32_t flags;           // PCM: float, signed, big-endian
    const char* name;         // PCM: the name written; compressed formats are named by AudioFormat
    bool writable;            // PCM layouts (compressed: when the codec services can encode them)
};

constexpr uint32_t kSignedBE = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian;
constexpr uint32_t kFloatBE = kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian;

// Upper-case aliases such as 'FL32' and 'ULAW' map to a lower-case canonical tag. Lookups by file
// tag therefore accept both spellings, while only entries whose tag equals the canonical one are
// offered for writing. 'raw ' can be read but is never written.
constexpr Compression kCompressions[] = {
    {fourCC("NONE"), fourCC("NONE"), Kind::Pcm, kAudioFormatLinearPCM, 0, kSignedBE, "not compressed", true},
    {fourCC("twos"), fourCC("twos"), Kind::Pcm, kAudioFormatLinearPCM, 0, kSignedBE, "big-endian signed integer", true},
    {fourCC("sowt"), fourCC("sowt"), Kind::Pcm, kAudioFormatLinearPCM, 0, kAudioFormatFlagIsSignedInteger,
     "little-endian signed integer", true},
    {fourCC("fl32"), fourCC("fl32"), Kind::Pcm, kAudioFormatLinearPCM, 32, kFloatBE, "32-bit floating point", true},
    {fourCC("FL32"), fourCC("fl32"), Kind::Pcm, kAudioFormatLinearPCM, 32, kFloatBE, "32-bit floating point", true},
    {fourCC("fl64"), fourCC("fl64"), Kind::Pcm, kAudioFormatLinearPCM, 64, kFloatBE, "64-bit floating point", true},
    {fourCC("FL64"), fourCC("fl64"), Kind::Pcm, kAudioFormatLinearPCM, 64, kFloatBE, "64-bit floating point", true},
    {fourCC("in24"), fourCC("in24"), Kind::Pcm, kAudioFormatLinearPCM, 24, kSignedBE, "24-bit integer", true},
    {fourCC("in32"), fourCC("in32"), Kind::Pcm, kAudioFormatLinearPCM, 32, kSignedBE, "32-bit integer", true},
    {fourCC("raw "), fourCC("raw "), Kind::Pcm, kAudioFormatLinearPCM, 8, kAudioFormatFlagIsBigEndian,
     "unsigned 8-bit integer", false},
    {fourCC("ulaw"), fourCC("ulaw"), Kind::Compressed, kAudioFormatULaw, 0, 0, "", true},
    {fourCC("ULAW"), fourCC("ulaw"), Kind::Compressed, kAudioFormatULaw, 0, 0, "", true},
    {fourCC("alaw"), fourCC("alaw"), Kind::Compressed, kAudioFormatALaw, 0, 0, "", true},
    {fourCC("ALAW"), fourCC("alaw"), Kind::Compressed, kAudioFormatALaw, 0, 0, "", true},
    {fourCC("ima4"), fourCC("ima4"), Kind::Compressed, kAudioFormatAppleIMA4, 0, 0, "", true},
    {fourCC("MAC3"), fourCC("MAC3"), Kind::Compressed, kAudioFormatMACE3, 0, 0, "", true},
    {fourCC("MAC6"), fourCC("MAC6"), Kind::Compressed, kAudioFormatMACE6, 0, 0, "", true},
};

// Exact, case-sensitive match on the tag as stored in a file; an unknown tag gives nullptr.
const Compression* findCompression(FourCharCode type)
{
    for (const Compression& c : kCompressions) {
        if (c.type == type) return &c;
    }
    return nullptr;
}

// Records the reason on the file and returns false, so each parse failure is a single return
// statement.
bool fail(AudioFile& file, const std::string& reason)
{
    file.setErrorMessage(reason);
    return false;
}

// A function-local static shared by every AifcFile; it stays empty until setProgressSheetFactory
// fills it.
AifcFile::ProgressSheetFactory& progressSheetFactory()
{
    static AifcFile::ProgressSheetFactory factory;
    return factory;
}

// For example "/music/take.aifc" gives "take.aifc", and a path without a slash is returned
// unchanged.
std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the codec converter pulls while saving: the document's frames.
class EncoderInput : public AudioConverterSource {
public:
    explicit EncoderInput(AifcFile& file) : mFile(file) {}
    // Forwards each converter pull to the owning file. The reference requires the AifcFile to
    // outlive the converter, and saveCompressed releases the converter before it returns.
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) override
    {
        return mFile.readRawDataIntoBuffer(data, ioSize);
    }

private:
    AifcFile& mFile;
};

} // namespace

// IMA4 is the starting compression until a read header or setCompressionType chooses another.
AifcFile::AifcFile(double sampleRate, int32_t sampleSize, int32_t numChannels)
    : AiffFile(sampleRate, sampleSize, numChannels), mCompressionType(kAudioFormatAppleIMA4)
{
}

AifcFile::~AifcFile() = default;

bool AifcFile::validateFileHeader(const std::string& path)
{
    uint8_t header[12];
    // Only the "FORM" ID at offset 0 and the "AIFC" form type at offset 8 are checked; the size
    // field between them is ignored.
    return readFileStart(path, header, sizeof header) && fourCCFromBytes(header) == kFormID && fourCCFromBytes(header + 8) == kAifcType;
}

std::shared_ptr<AifcFile> AifcFile::initWithContentsOfFile(const std::string& path, std::string* error)
{
    auto file = std::make_shared<AifcFile>(44100.0, 16, 2);
    // Both opening and header parsing must succeed, otherwise the file's error goes to error (if
    // given) and nullptr is returned.
    if (!file->openForReading(path) || !file->readHeader()) {
        if (error) *error = file->errorMessage();
        return nullptr;
    }
    return file;
}

FourCharCode AifcFile::formType() const
{
    return kAifcType;
}

// The COMM chunk is read from comm, with its compression type at offset 26 and the name's length
// byte at 30. commSize is the size the chunk declares and body is the number of its bytes actually
// available.
bool AifcFile::readCommonFormat(const uint8_t* comm, size_t body, uint32_t commSize, int16_t sampleSize)
{
    // A common chunk without a compression type describes plain AIFF samples.
    FourCharCode type = kNone;
    std::string name;
    if (commSize >= kCompressedCommonSize) {
        // A chunk that declares a compression type but is cut short before it cannot be parsed.
        if (body < kCompressedCommonSize) return fail(*this, "the COMM chunk is cut off by the end of the file");
        type = fourCCFromBytes(comm + 26);
        if (body > kCompressedCommonSize) {
            // The name is clamped to the bytes that follow its length byte. For example, a body of
            // 26 with a length byte of 10 leaves 26 - 22 - 1 = 3 characters.
            const size_t length = std::min<size_t>(comm[30], body - kCompressedCommonSize - 1);
            name = macRomanToUtf8(std::string_view(reinterpret_cast<const char*>(comm + 31), length));
        }
    }
    const Compression* compression = findCompression(type);
    if (!compression) {
        return fail(*this, "unsupported compression type '" + fourCCToString(type) + "'" +
                               (name.empty() ? std::string() : " (" + name + ")"));
    }
    // The sample size the document works with.
    int32_t size = 16;
    if (compression->kind == Kind::Pcm) {
        // Fixed-width layouts set the document size and cap it at 32, so 'fl64' data is held as
        // 32-bit samples. Other PCM tags use the COMM sample size, and compressed data stays at
        // 16.
        size = compression->bits ? std::min<int32_t>(static_cast<int32_t>(compression->bits), 32) : sampleSize;
        if (size < 1 || size > 32)
            return fail(*this, "unsupported sample size of " + std::to_string(sampleSize) + " bits");
    }
    // mSampleSize must be set before storedFormat below, which takes the 'NONE' sample width from
    // it.
    mSampleSize = size;
    mCompressionType = type;
    mCompressionName = name;

    const auto format = storedFormat(type);
    if (!format) return fail(*this, "the " + fourCCToString(type) + " data of this file cannot be described");
    // Only types other than 'NONE' are decoded by the codec library, so only they need a decoder.
    if (requiresFileConversion() && !AudioFormat::canDecode(*format))
        return fail(*this, "the codec library cannot decode " + compressionName() + " data");
    // The canonical tag is recorded, so a file read as 'FL32' is saved back as 'fl32'.
    mMetadata = metadataWith(mMetadata, kCompressionTypeKey, fourCCToString(compression->canonical));
    return true;
}

// For AIFF-C the COMM count is a count of packets, so it is kept as is and turned into frames
// here.
void AifcFile::readSoundData(uint64_t offset, uint64_t length, uint32_t commonFrames)
{
    // The common chunk counts packets of stored data.
    mNumPackets = commonFrames;
    const auto format = storedFormat(mCompressionType);
    const uint64_t packetBytes = format->description()->mBytesPerPacket;
    mSoundDataOffset = offset;
    mSoundDataLength = length;
    // Frames the file announces and holds; decoding may find fewer.
    mNumFrames = std::min<uint64_t>(commonFrames, length / packetBytes) * format->numFramesPerPacket();
    // Compressed files get their shortfall note from decode instead, once the real decoded count
    // is known.
    if (!requiresFileConversion() && mNumFrames < commonFrames) {
        mDecodingNote = "the sound data ends early: the file holds " + std::to_string(mNumFrames) + " of the " +
                        std::to_string(commonFrames) + " frames it announces";
    }
}

// Builds the stored format at the document's rate and channel count. A codec type sets only its
// format ID, leaving the packet layout to the validation call. A PCM type gets its bit width and
// packed flags, and the result is nullopt for an unknown tag, no channels or a description the
// codec library rejects.
std::optional<StreamDescription> AifcFile::storedFormat(uint32_t type, bool forWriting) const
{
    const Compression* compression = findCompression(type);
    if (!compression || mNumChannels < 1) return std::nullopt;
    StreamDescription format(mSampleRate, mNumChannels);
    if (compression->kind == Kind::Compressed) {
        format.setFormat(compression->formatID);
    } else {
        AudioStreamBasicDescription& d = *format.description();
        // Variable-width PCM is stored in whole bytes of the COMM sample size; for example 12 bits
        // gives 16 and 20 bits gives 24.
        const uint32_t bits = compression->bits ? compression->bits : static_cast<uint32_t>(commonSampleSize(type, forWriting) + 7) / 8 * 8;
        d.mFormatFlags = compression->flags | kAudioFormatFlagIsPacked;
        d.mBitsPerChannel = bits;
    }
    if (!format.useAudioFormatToValidateDescription()) return std::nullopt;
    return format;
}

// Returns the value for the COMM sample-size field: 16 for codec types and the fixed width for
// fixed-width layouts. When reading, and for 'NONE', it is the document's own size.
int32_t AifcFile::commonSampleSize(uint32_t type, bool forWriting) const
{
    const Compression* compression = findCompression(type);
    if (!compression || compression->kind == Kind::Compressed) return 16;
    if (compression->bits) return static_cast<int32_t>(compression->bits);
    if (!forWriting || compression->type == kNone) return mSampleSize;
    // 'sowt' is written as 16-bit samples, the size every reader takes it for;
    // 'twos' in whole bytes of the document's size.
    if (compression->type == fourCC("sowt")) return 16;
    // For example, a 20-bit document saved as 'twos' declares 24 bits.
    return (mSampleSize + 7) / 8 * 8;
}

bool AifcFile::requiresFileConversion() const
{
    // Every tag but 'NONE' counts, the PCM layouts included: their data goes through the codec
    // converter rather than AiffFile's sample reader.
    return mCompressionType != kNone;
}

uint64_t AifcFile::storedDataLength() const
{
    // For 'NONE' the length follows from the document as AiffFile computes it; otherwise it is the
    // byte count recorded while reading or writing.
    return mCompressionType == kNone ? soundDataLength() : mSoundDataLength;
}

void AifcFile::setCompressionType(uint32_t type)
{
    mCompressionType = type;
    // The metadata is updated as well, because saveFrames prefers the metadata's type over
    // mCompressionType.
    mMetadata = metadataWith(mMetadata, kCompressionTypeKey, fourCCToString(type));
}

// An unknown tag falls back to the name read from the file and a PCM layout uses the table's name.
// A codec type uses the codec library's name, or its canonical tag when that name is empty.
std::string AifcFile::compressionName() const
{
    const Compression* compression = findCompression(mCompressionType);
    if (!compression) return mCompressionName;
    if (compression->kind == Kind::Pcm) return compression->name;
    StreamDescription format(mSampleRate, mNumChannels);
    format.setFormat(compression->formatID);
    const std::string name = AudioFormat::formatName(format);
    return name.empty() ? fourCCToString(compression->canonical) : name;
}

std::vector<uint8_t> AifcFile::paddedPascalString(const std::string& name)
{
    // An odd byte count gets one zero byte, so the COMM size 22 + name stays even; for example, a
    // 5-byte string becomes 6 bytes.
    std::vector<uint8_t> out = copyCStringToPString(name);
    if (out.size() & 1) out.push_back(0);
    return out;
}

std::vector<uint32_t> AifcFile::writableCompressionTypes()
{
    std::vector<uint32_t> types;
    // A mono 44100 Hz probe is enough to ask the codec library whether each compressed format can
    // be encoded.
    AifcFile probe(44100.0, 16, 1);
    for (const Compression& c : kCompressions) {
        // Non-writable entries and upper-case aliases are skipped, so each canonical tag appears
        // at most once, in table order.
        if (!c.writable || c.type != c.canonical) continue;
        if (c.kind == Kind::Compressed) {
            const auto format = probe.storedFormat(c.type, true);
            if (!format || !AudioFormat::canEncode(*format)) continue;
        }
        types.push_back(c.canonical);
    }
    return types;
}

std::optional<uint32_t> AifcFile::compressionTypeNamed(const std::string& name)
{
    // Only one to four characters can name a tag. Shorter names are padded with spaces, so "raw"
    // matches 'raw ', and the match ignores case, so "ULAW" or "Ulaw" both give 'ulaw'.
    if (name.empty() || name.size() > 4) return std::nullopt;
    std::string padded = name;
    padded.resize(4, ' ');
    auto lower = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    for (const Compression& c : kCompressions) {
        // The canonical tag is returned, so an alias name resolves to the tag that is written.
        if (lower(fourCCToString(c.type)) == lower(padded)) return c.canonical;
    }
    return std::nullopt;
}

void AifcFile::showListOfAvailableEncoders()
{
    Log::write("Encoders:");
    const auto encoders = AudioFormat::encodeFormatIDs();
    // When the codec library gives no list, only the heading is logged.
    if (!encoders) return;
    for (uint32_t id : *encoders) {
        StreamDescription format;
        format.setFormat(id);
        const std::string name = AudioFormat::formatName(format);
        Log::write(name.empty() ? fourCCToString(id) : name);
    }
}

void AifcFile::setProgressSheetFactory(ProgressSheetFactory factory)
{
    // Replaces the factory shared by all files; every later decode uses the new one.
    progressSheetFactory() = std::move(factory);
}

// ---- opening

SampleSinkList AifcFile::decodedChannels(const SampleSinkFactory& makeSink)
{
    // 'NONE' data is not decoded here, so no sinks are returned for it.
    if (!requiresFileConversion()) return {};
    // Decoding runs at most once per file: its result, empty on failure, is cached and returned on
    // every later call.
    if (!mDecoded) {
        mDecodedChannels = decode(makeSink);
        mDecoded = true;
    }
    return mDecodedChannels;
}

// data holds numFrames interleaved frames of sinks.size() channels. Channel c is gathered with
// that stride into the reused mChannelBuffer, so with two channels channel 1 takes data[1],
// data[3] and so on. The first sink that refuses its samples stops the copy with an error.
bool AifcFile::deinterleaveData(const float* data, size_t numFrames, const SampleSinkList& sinks)
{
    const size_t count = sinks.size();
    std::vector<float>& channel = mChannelBuffer;
    channel.resize(numFrames);
    for (size_t c = 0; c < count; ++c) {
        for (size_t k = 0; k < numFrames; ++k) channel[k] = data[k * count + c];
        if (!sinks[c]->append(channel.data(), numFrames)) {
            mError = "the decoded sound cannot be stored: " + sinks[c]->errorMessage();
            return false;
        }
    }
    return true;
}

SampleSinkList AifcFile::decode(const SampleSinkFactory& makeSink)
{
    mDecodingNote.clear();
    const auto format = storedFormat(mCompressionType);
    if (!format) {
        mError = "the " + fourCCToString(mCompressionType) + " data of this file cannot be described";
        return {};
    }
    const uint64_t framesPerPacket = format->numFramesPerPacket();
    const uint64_t packetBytes = format->description()->mBytesPerPacket;
    // Frames announced by the common chunk, and those of them the SSND chunk holds.
    const uint64_t announced = static_cast<uint64_t>(mNumPackets) * framesPerPacket;
    // The packet count is capped by the whole packets the SSND bytes can hold, so decoding never
    // asks for more than the chunk contains.
    const uint64_t packets = std::min<uint64_t>(mNumPackets, mSoundDataLength / packetBytes);
    const int64_t total = static_cast<int64_t>(packets * framesPerPacket);

    const SampleSinkList sinks = makeSampleSinks(makeSink, mNumChannels, mSampleRate, &mError);
    // An empty list means the sinks could not be made; makeSampleSinks has written mError.
    if (sinks.empty()) return {};

    int64_t count = 0;
    // With no frames to decode, the converter is never set up: the sinks are finished empty, and a
    // shortfall note follows if frames were announced.
    if (total > 0) {
        // setUpConverterWithInputFile: the file's packets, decoded to floats at
        // the file's rate and channel count.
        std::string reason;
        auto input = AudioFileWrapper::initWithContentsOfFile(mFilePath, &reason);
        const auto inputFormat = input ? input->dataFormat() : std::nullopt;
        const AudioStreamBasicDescription& expected = *format->description();
        const AudioStreamBasicDescription* found = inputFormat ? inputFormat->description() : nullptr;
        // The codec services read the container on their own. Where they read it
        // otherwise than the header checked here says (another layout, another
        // place) or not at all, the packets are taken from the SSND chunk as the
        // header locates them.
        const bool agrees =
            found && input->dataOffset() == mSoundDataOffset && found->mFormatID == expected.mFormatID &&
            found->mChannelsPerFrame == expected.mChannelsPerFrame && found->mBytesPerPacket == expected.mBytesPerPacket &&
            found->mFramesPerPacket == expected.mFramesPerPacket &&
            (found->mFormatID != kAudioFormatLinearPCM ||
             ((found->mFormatFlags ^ expected.mFormatFlags) &
              (kAudioFormatFlagIsFloat | kAudioFormatFlagIsSignedInteger |
               (expected.mBytesPerFrame / expected.mChannelsPerFrame > 1 ? kAudioFormatFlagIsBigEndian : 0u))) == 0);
        if (!agrees) {
            // Falls back to reading exactly the counted packets starting at the SSND data offset
            // found by the header parse.
            input = AudioFileWrapper::initWithPacketsOfFile(mFilePath, *format, mSoundDataOffset, packets, &reason);
            if (!input) {
                mError = "the sound data cannot be read: " + reason;
                return {};
            }
        }
        auto converter = AudioConverterWrapper::converterWithInputFormat(*format, StreamDescription(mSampleRate, mNumChannels));
        if (!converter) {
            mError = "the " + compressionName() + " data cannot be decoded";
            return {};
        }
        converter->setSource(input);
        // The magic cookie reaches the converter before the packet mark is rewound to 0 and the
        // first pull is made.
        converter->setDecompressionMagicCookie(input->magicCookie());
        input->setPacketMark(0);

        std::unique_ptr<ProgressSheet> progress =
            progressSheetFactory() ? progressSheetFactory()() : std::make_unique<ProgressSheet>();
        // Either an empty factory or one that returns null ends up with a default sheet.
        if (!progress) progress = std::make_unique<ProgressSheet>();
        progress->setTitle("Opening " + baseName(mFilePath));

        const size_t frameBytes = static_cast<size_t>(mNumChannels) * sizeof(float);
        const auto buffer = std::make_unique<float[]>(static_cast<size_t>(kDecodeBlockFrames) * mNumChannels);
        bool cancelled = false;
        while (count < total) {
            // Each pull is at most 65536 frames. For example, 100000 frames are asked for as 65536
            // and then 34464.
            const int64_t want = std::min<int64_t>(total - count, kDecodeBlockFrames);
            uint32_t bytes = static_cast<uint32_t>(static_cast<size_t>(want) * frameBytes);
            converter->fillBuffer(buffer.get(), bytes);
            const size_t frames = bytes / frameBytes;
            // A pull that returns no frames means the converter has nothing more, and decoding
            // stops short of total.
            if (frames == 0) break;
            if (!deinterleaveData(buffer.get(), frames, sinks)) {
                progress->close();
                return {};
            }
            count += static_cast<int64_t>(frames);
            progress->setProgressValue(static_cast<double>(count) / static_cast<double>(total));
            if (progress->isCancelled()) {
                cancelled = true;
                break;
            }
        }
        progress->close();
        // A cancellation note takes the place of a damaged-packet note, and the shortfall note
        // below is added only when no other note was set.
        if (cancelled) {
            mDecodingNote = "opening was cancelled after " + std::to_string(count) + " of " +
                            std::to_string(announced) + " frames";
        } else if (converter->damagedPackets() > 0) {
            const uint64_t damaged = converter->damagedPackets();
            mDecodingNote = std::to_string(damaged) + (damaged == 1 ? " damaged packet of " : " damaged packets of ") +
                            compressionName() + (damaged == 1 ? " data was" : " data were") + " replaced by silence";
        }
    }
    if (mDecodingNote.empty() && static_cast<uint64_t>(count) < announced) {
        mDecodingNote = "the sound data ends early: " + std::to_string(count) + " of the " +
                        std::to_string(announced) + " frames the file announces could be decoded";
    }
    if (!mDecodingNote.empty()) Log::format("%s: %s", mFilePath.c_str(), mDecodingNote.c_str());

    for (const auto& sink : sinks) sink->finish();
    // The document's length becomes the frames actually decoded, not the count the file announces.
    mNumFrames = static_cast<uint64_t>(count);
    return sinks;
}

// ---- saving

bool AifcFile::showOptionsDialog()
{
    const MetadataPtr metadata = mMetadata;
    // IMA4 is preselected unless the metadata holds a string that names a known tag.
    uint32_t preselected = kAudioFormatAppleIMA4;
    if (metadata) {
        const auto it = metadata->find(kCompressionTypeKey);
        if (it != metadata->end()) {
            if (const auto* text = std::get_if<std::string>(&it->second)) {
                if (const auto type = compressionTypeNamed(*text)) preselected = *type;
            }
        }
    }
    auto controller = EncodingController::initWithDataFormat(preselected);
    if (!controller) return true;   // no list of encoders: keep the compression as it is
    controller->ask();
    // Only a dialog that did not succeed cancels the save; a success sets the chosen type, in the
    // metadata as well.
    if (!controller->success()) return false;
    setCompressionType(controller->dataFormat());
    return true;
}

bool AifcFile::saveFrames(const FrameSource& source, ProgressSheet* progress)
{
    mCancelled = false;
    uint32_t type = mCompressionType;
    // A metadata entry overrides mCompressionType, and an entry that is not a string or names no
    // known tag fails the save.
    if (mMetadata) {
        const auto it = mMetadata->find(kCompressionTypeKey);
        if (it != mMetadata->end()) {
            const auto* text = std::get_if<std::string>(&it->second);
            const auto named = text ? compressionTypeNamed(*text) : std::nullopt;
            if (!named) {
                mError = "unknown AIFF-C compression type \"" + (text ? *text : std::string("?")) + "\"";
                return false;
            }
            type = *named;
        }
    }
    const Compression* compression = findCompression(type);
    if (!compression) {
        mError = "unknown AIFF-C compression type '" + fourCCToString(type) + "'";
        return false;
    }
    // Aliases are written under their canonical tag. The file's own name is cleared, so
    // compressionName describes the type being written rather than the one that was read.
    type = compression->canonical;
    mCompressionType = type;
    mCompressionName.clear();
    // Writability is checked on each save, so a codec type the library cannot encode is refused
    // here.
    const auto writable = writableCompressionTypes();
    if (std::find(writable.begin(), writable.end(), type) == writable.end()) {
        mError = "AIFF-C files cannot be written as " + compressionName();
        return false;
    }
    if (type == kNone) {
        // Plain samples, converted and written as AIFF writes them.
        mWrittenSampleSize = mSampleSize;
        return AudioFile::saveFrames(source, progress);
    }
    return saveCompressed(source, progress, type);
}

bool AifcFile::saveCompressed(const FrameSource& source, ProgressSheet* progress, uint32_t type)
{
    const double rate = source.sampleRate();
    const int64_t frames = source.numFrames();
    mNumChannels = source.numChannels();
    // The document's sample size is checked even for codec data, whose COMM field gets
    // commonSampleSize instead.
    if (mSampleSize < 1 || mSampleSize > 32) {
        mError = "a sample size of " + std::to_string(mSampleSize) + " bits cannot be saved";
        return false;
    }
    mSampleRate = rate;
    mNumFrames = static_cast<uint64_t>(std::max<int64_t>(frames, 0));

    // The output format with the packet layout of its codec.
    const auto format = storedFormat(type, true);
    if (!format) {
        mError = "AIFF-C cannot hold " + compressionName() + " data with " + std::to_string(mNumChannels) + " channels";
        return false;
    }
    const uint64_t framesPerPacket = format->numFramesPerPacket();
    const uint64_t packetBytes = format->description()->mBytesPerPacket;
    // Every frame is kept: the last packet is filled up with silence.
    const uint64_t packets = (mNumFrames + framesPerPacket - 1) / framesPerPacket;
    // The packet count must fit the 32-bit COMM field, and the data must stay at least 1024 bytes
    // below the 32-bit limit.
    if (packets > kMax32 || packets * packetBytes > kMax32 - 1024) {
        mError = "the sound is too large for an AIFF-C file (4 GiB at most)";
        return false;
    }
    mNumPackets = static_cast<uint32_t>(packets);
    mWrittenSampleSize = commonSampleSize(type, true);

    std::string reason;
    // The file being written may have no name yet: it is looked at through its descriptor.
    const std::string openFile = "/proc/self/fd/" + std::to_string(mFile.get());
    // Only the returned writer's data format is used, and the writer is released before any sound
    // data is written.
    auto output = AudioFileWrapper::initForWritingToFile(openFile, AudioFileWrapper::kAIFCFileType, *format, &reason);
    if (!output) {
        mError = compressionName() + " cannot be written: " + reason;
        return false;
    }
    mSoundDataLength = 0;
    // The provisional header, with no sound data, sets mSoundDataOffset, which is where the
    // packets written below start.
    if (!writeHeader()) return false;
    if (progress) progress->setTitle("Saving File");

    // setUpConverterWithOutputFile: floats of the document in, packets out.
    auto converter = AudioConverterWrapper::converterWithInputFormat(StreamDescription(rate, mNumChannels), *output->dataFormat());
    if (!converter) {
        mError = "the " + compressionName() + " encoder cannot be set up for " + std::to_string(mNumChannels) +
                 " channels at " + std::to_string(static_cast<long long>(std::llround(rate))) + " Hz";
        return false;
    }
    output.reset();
    converter->setSource(std::make_shared<EncoderInput>(*this));
    mConverterSource = &source;
    mConverterOffset = 0;
    // The converter pulls through EncoderInput into readRawDataIntoBuffer, which reads the source
    // from mConverterOffset up to mConverterLimit.
    mConverterLimit = static_cast<int64_t>(mNumFrames);

    int64_t position = static_cast<int64_t>(mSoundDataOffset);
    uint64_t written = 0;
    const auto buffer = std::make_unique<uint8_t[]>(kEncodeBufferBytes);
    bool ok = true;
    // The loop ends on a converter status other than 0, on a pull of no bytes, on a write failure
    // or on cancellation.
    while (converter->status() == 0) {
        uint32_t bytes = static_cast<uint32_t>(kEncodeBufferBytes);
        converter->fillBuffer(buffer.get(), bytes);
        if (bytes == 0) break;
        if (!writeData(buffer.get(), bytes, position)) {
            ok = false;
            break;
        }
        position += static_cast<int64_t>(bytes);
        written += bytes;
        if (progress) {
            progress->setProgressValue(
                mNumFrames ? static_cast<double>(mConverterOffset) / static_cast<double>(mNumFrames) : 1.0);
            if (progress->isCancelled()) {
                mCancelled = true;
                break;
            }
        }
    }
    // The status is read before the converter is released. The source pointer and buffer are then
    // cleared, so nothing keeps referring to the caller's source after return.
    const int32_t status = converter->status();
    converter.reset();
    mConverterSource = nullptr;
    mConverterBuffer = {};
    if (!ok) return false;
    if (status == kDocumentReadFailed) {
        mError = "the document could not be read";
        return false;
    }
    if (status != 0) {
        mError = "the " + compressionName() + " encoder failed";
        return false;
    }

    // The header again, with what was really written.
    mSoundDataLength = written;
    // The header is rewritten with the bytes really written. A cancelled save also gets a
    // consistent header and padding before it reports the cancellation.
    mNumPackets = static_cast<uint32_t>(written / packetBytes);
    if (!writeHeader() || !finalizeWriting()) return false;
    if (mCancelled) {
        mError = "the save was cancelled";
        return false;
    }
    return true;
}

// ioSize comes in as the capacity in bytes and goes out as the bytes supplied. At most 1<<20
// frames are read per pull; for example, 131072 bytes of stereo floats hold 16384 frames.
int32_t AifcFile::readRawDataIntoBuffer(const void*& data, uint32_t& ioSize)
{
    data = nullptr;
    const uint32_t capacity = ioSize;
    ioSize = 0;
    const int32_t channels = mConverterSource ? mConverterSource->numChannels() : 0;
    // No source or no channels, like the end of the frames, gives a status of 0 with no data.
    if (channels < 1) return 0;
    const uint32_t frameBytes = static_cast<uint32_t>(channels) * sizeof(float);
    const int64_t n = std::min<int64_t>({capacity / frameBytes, mConverterLimit - mConverterOffset, 1 << 20});
    if (n <= 0) return 0;
    // Kept until the next pull, so the converter may read it until then.
    if (!mConverterSource->readInterleaved(mConverterOffset, static_cast<int32_t>(n), mConverterBuffer))
        return kDocumentReadFailed;
    data = mConverterBuffer.data();
    ioSize = static_cast<uint32_t>(mConverterBuffer.size() * sizeof(float));
    // The offset advances by the frames actually returned, which may be fewer than n.
    mConverterOffset += static_cast<int64_t>(mConverterBuffer.size() / static_cast<size_t>(channels));
    return 0;
}

bool AifcFile::writeHeader()
{
    // The lock is recursive, so writeHeader can also be entered while the same thread already
    // holds mAccessLock.
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    if (mNumChannels < 1 || mNumChannels > 32767)
        return fail(*this, "AIFF-C cannot hold " + std::to_string(mNumChannels) + " channels");
    if (mCompressionType == kNone && (mSampleSize < 1 || mSampleSize > 32))
        return fail(*this, "AIFF-C cannot hold samples of " + std::to_string(mSampleSize) + " bits");
    if (!std::isfinite(mSampleRate) || !(mSampleRate > 0.0)) return fail(*this, "invalid sample rate for an AIFF-C file");
    if (mMarkers.size() > kMaxMarkers)
        return fail(*this, "AIFF-C holds at most " + std::to_string(kMaxMarkers) + " markers");
    const bool plain = mCompressionType == kNone;
    if (plain && mNumFrames > kMax32)
        return fail(*this, "the sound has too many frames for an AIFF-C file (at most 4294967295)");
    // The COMM count holds frames for 'NONE' data and packets for every other type.
    const uint32_t count = plain ? static_cast<uint32_t>(mNumFrames) : mNumPackets;
    const int32_t commSampleSize = plain ? mSampleSize : mWrittenSampleSize;

    const uint64_t soundLength = storedDataLength();
    const std::vector<uint8_t> name = paddedPascalString(utf8ToMacRoman(compressionName()));
    const uint64_t commonSize = kCompressedCommonSize + name.size();
    const uint64_t markerSize = markerChunkSize() + textChunksSize();
    // Sound data of odd length is followed by one pad byte, which finalizeWriting writes.
    const uint64_t pad = soundLength & 1;
    // The 48 counts the 12-byte FORM header, the 12-byte FVER chunk, the 8-byte COMM header and 16
    // bytes ahead of the SSND data. The FORM size then leaves out its own 8-byte header. For
    // example, a 28-byte COMM body, no markers and 1000 data bytes give 48 + 28 + 1000 - 8 = 1068,
    // with the data at offset 76.
    const uint64_t formSize = 48 + commonSize + markerSize + soundLength - 8 + pad;
    if (formSize > kMax32) return fail(*this, "the sound is too large for an AIFF-C file (4 GiB at most)");

    std::vector<uint8_t> header(54);
    uint8_t* p = header.data();
    writeBE32(p, kFormID);
    writeBE32(p + 4, static_cast<uint32_t>(formSize));
    writeBE32(p + 8, kAifcType);
    writeBE32(p + 12, kVersionID);
    writeBE32(p + 16, 4);
    writeBE32(p + 20, kAifcVersion1);
    writeBE32(p + 24, kCommonID);
    writeBE32(p + 28, static_cast<uint32_t>(commonSize));
    writeBE16(p + 32, static_cast<uint16_t>(mNumChannels));
    writeBE32(p + 34, count);
    writeBE16(p + 38, static_cast<uint16_t>(commSampleSize));
    // The rate is stored as an 80-bit extended value in bytes 40 to 49.
    doubleToExtended80(mSampleRate, p + 40);
    writeBE32(p + 50, mCompressionType);
    header.insert(header.end(), name.begin(), name.end());
    writeMarkerAndSoundDataHeaders(header, soundLength);

    // The header always goes at offset 0, so the rewrite after encoding overwrites the provisional
    // one in place.
    if (!writeData(header.data(), header.size(), 0)) return false;
    mOffsetToFormChunk = 0;
    mFormChunkSize = formSize;
    mOffsetToCommonChunk = 24;
    mSoundDataOffset = 48 + commonSize + markerSize;
    return true;
}

bool AifcFile::finalizeWriting()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    const uint64_t length = storedDataLength();
    const uint64_t end = mSoundDataOffset + length;
    // The pad byte after odd data is counted in the file length, matching the pad in the FORM
    // size.
    if (length & 1) {
        const uint8_t zero = 0;
        if (!writeData(&zero, 1, static_cast<int64_t>(end))) return false;
        mFileLength = end + 1;
    } else {
        mFileLength = end;
    }
    return true;
}

} // namespace aurovel
