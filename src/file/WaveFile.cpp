#include "file/WaveFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <string_view>
#include <unistd.h>

#include "file/AifcFile.h"
#include "foundation/ByteOrder.h"
#include "foundation/MacRoman.h"
#include "values/AudioMarker.h"
#include "values/SampleRate.h"

namespace aurovel {

namespace {

constexpr FourCharCode kRiffID = fourCC("RIFF");
constexpr FourCharCode kRifxID = fourCC("RIFX");
constexpr FourCharCode kRf64ID = fourCC("RF64");
constexpr FourCharCode kBw64ID = fourCC("BW64");   // the same layout, from the ITU
constexpr FourCharCode kDs64ID = fourCC("ds64");
constexpr FourCharCode kJunkID = fourCC("JUNK");
constexpr FourCharCode kWaveType = fourCC("WAVE");
constexpr FourCharCode kFormatID = fourCC("fmt ");
constexpr FourCharCode kDataID = fourCC("data");
constexpr FourCharCode kFactID = fourCC("fact");
constexpr FourCharCode kMarkerID = fourCC("MARK");
constexpr FourCharCode kCueID = fourCC("cue ");
constexpr FourCharCode kListID = fourCC("LIST");
constexpr FourCharCode kLowerListID = fourCC("list");   // written by some programs
constexpr FourCharCode kAssociatedDataType = fourCC("adtl");
constexpr FourCharCode kLabelID = fourCC("labl");
constexpr FourCharCode kInfoListType = fourCC("INFO");

constexpr uint16_t kFormatPCM = 0x0001;
constexpr uint16_t kFormatFloat = 0x0003;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Bytes 4-15 of the KSDATAFORMAT_SUBTYPE GUIDs; bytes 0-3 hold the format tag.
constexpr uint8_t kSubformatSuffix[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr uint64_t kMax32 = 0xFFFFFFFFull;
constexpr uint64_t kRiffHeaderSize = 12;
constexpr uint64_t kFormatChunkSize = 24;   // header + 16 bytes of PCM format
constexpr uint64_t kFactChunkSize = 12;     // header + the frame count
constexpr uint16_t kExtensibleFormatSize = 24;   // cbSize, valid bits, channel mask, subformat GUID
constexpr uint64_t kCuePointSize = 24;
// 'ds64': the RIFF, data and sample counts (64-bit each) and the length of a
// table of other chunks' sizes (none written). Every file gets a 'JUNK' chunk
// of this size in its place, so that a file that grows past 4 GiB can turn
// into RF64 without moving its data.
constexpr uint64_t kDs64BodySize = 28;
constexpr uint64_t kDs64ChunkSize = 8 + kDs64BodySize;
constexpr uint64_t kHeaderSizeWithoutMarkers = 44 + kDs64ChunkSize;
constexpr uint64_t kDs64TableEntrySize = 12;   // chunk ID, 64-bit size
constexpr uint32_t kMaxDs64TableEntries = 64;
// Tag texts are written up to this many bytes (the AIFF readers take no more).
constexpr size_t kMaxTagBytes = 65535;
// Bounds on what is read from marker chunks, whatever their size fields claim.
constexpr uint64_t kMaxCueChunkBody = 4 + WaveFile::kMaxMarkers * kCuePointSize;
constexpr uint64_t kMaxLabelListBody = 16u << 20;
constexpr size_t kMaxLabelLists = 64;
// How much sample data is looked at to tell where narrow samples sit in their containers.
constexpr uint32_t kJustificationProbeBytes = 64 * 1024;
constexpr double kTwoTo31 = 2147483648.0;
// Bytes of float samples decoded at a time.
constexpr uint64_t kDecodeBlockBytes = 1 << 20;

bool fail(AudioFile& file, const std::string& reason)
{
    file.setErrorMessage(reason);
    return false;
}

std::string hex16(uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04X", value);
    return buffer;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// Marker names from files: UTF-8 when they are, else Mac OS Roman.
std::string decodeName(std::string_view bytes)
{
    return isValidUtf8(bytes) ? std::string(bytes) : macRomanToUtf8(bytes);
}

uint32_t clampPosition(const std::shared_ptr<AudioMarker>& marker)
{
    const int64_t position = marker ? marker->position() : 0;
    return static_cast<uint32_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(kMax32)));
}

std::string nameOf(const std::shared_ptr<AudioMarker>& marker)
{
    return marker ? marker->nameOrEmpty() : std::string();
}

void appendID(std::vector<uint8_t>& out, FourCharCode id)
{
    uint8_t b[4];
    writeBE32(b, id);
    out.insert(out.end(), b, b + 4);
}

void appendLE32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    writeLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void appendLE16(std::vector<uint8_t>& out, uint16_t v)
{
    uint8_t b[2];
    writeLE16(b, v);
    out.insert(out.end(), b, b + 2);
}

// A sample of `bytes` bytes (1 to 4) as an unsigned number, little- or big-endian.
uint32_t loadLE(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * k);
    return v;
}

uint32_t loadBE(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) v = (v << 8) | p[k];
    return v;
}

void storeLE(uint8_t* p, uint32_t v, uint32_t bytes)
{
    for (uint32_t k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

void storeBE(uint8_t* p, uint32_t v, uint32_t bytes)
{
    for (uint32_t k = 0; k < bytes; ++k) p[bytes - 1 - k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t lowMask(uint32_t bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// A float sample as a full-scale 32-bit integer: x * 2^31, rounded, clipped; NaN is 0.
int32_t floatToInt32(float x)
{
    const double y = std::nearbyint(static_cast<double>(x) * kTwoTo31);
    if (std::isnan(y)) return 0;
    if (y >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (y <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(y);
}

// Whether the sound being saved was read from floats: a float WAVE file, or
// AIFF-C in 'fl32' or 'fl64'.
bool cameFromFloats(const MetadataPtr& metadata)
{
    if (metadataDouble(metadata, kFloatSampleSizeKey) > 0) return true;
    if (!metadata) return false;
    const auto found = metadata->find(AifcFile::kCompressionTypeKey);
    const std::string* type = found == metadata->end() ? nullptr : std::get_if<std::string>(&found->second);
    return type && (*type == "fl32" || *type == "fl64");
}

// The channel mask to write for `channels` channels: the document's when it
// names one speaker per channel; 0 (none) otherwise.
uint32_t savedChannelMask(const MetadataPtr& metadata, int64_t channels)
{
    if (!metadata) return 0;
    const auto found = metadata->find(kChannelMaskKey);
    const int64_t* mask = found == metadata->end() ? nullptr : std::get_if<int64_t>(&found->second);
    if (!mask || *mask <= 0 || *mask > 0xFFFFFFFF) return 0;
    const auto bits = static_cast<uint32_t>(*mask);
    return std::popcount(bits) == channels ? bits : 0;
}

// First index of `count` bytes read at `offset` that starts a sample of the data
// that begins at `dataOffset`.
size_t firstSampleIndex(uint64_t offset, uint64_t dataOffset, uint32_t bytesPerSample)
{
    if (offset < dataOffset) return static_cast<size_t>(std::min<uint64_t>(dataOffset - offset, SIZE_MAX));
    const uint64_t phase = (offset - dataOffset) % bytesPerSample;
    return phase == 0 ? 0 : static_cast<size_t>(bytesPerSample - phase);
}

} // namespace

WaveFile::WaveFile(double sampleRate, int32_t sampleSize, int32_t numChannels)
    : AudioFile(sampleRate, sampleSize, numChannels), mValidBits(sampleSize)
{
    mIsLittleEndian = true;
    mOffsetEncoding = sampleSizeInBytes() == 1;
}

bool WaveFile::validateFileHeader(const std::string& path)
{
    uint8_t header[12];
    if (!readFileStart(path, header, sizeof header) || fourCCFromBytes(header + 8) != kWaveType) return false;
    const FourCharCode container = fourCCFromBytes(header);
    return container == kRiffID || container == kRf64ID || container == kBw64ID;
}

std::shared_ptr<WaveFile> WaveFile::initWithContentsOfFile(const std::string& path, std::string* error)
{
    auto file = std::make_shared<WaveFile>(44100.0, 16, 2);
    if (!file->openForReading(path) || !file->readHeader()) {
        if (error) *error = file->errorMessage();
        return nullptr;
    }
    return file;
}

ChunkWalker WaveFile::chunks()
{
    ChunkWalker walker([this](uint64_t offset, void* destination, size_t count) { return readRaw(offset, destination, count); },
                       mFileLength, Endian::Little);
    for (const auto& [id, size] : mLargeChunkSizes) walker.setLargeSize(id, size);
    return walker;
}

bool WaveFile::readDs64()
{
    // 'ds64' comes first after the RF64 header: the RIFF size, the data size,
    // the sample count, then a table of (chunk ID, 64-bit size) for any other
    // chunk whose size field says 0xFFFFFFFF.
    mLargeChunkSizes.clear();
    const auto ds64 = chunks().chunkAt(kRiffHeaderSize);
    if (!ds64 || ds64->id != kDs64ID) return fail(*this, "the RF64 file has no ds64 chunk after its header");
    if (ds64->size < 24 || ds64->available < 24) return fail(*this, "the ds64 chunk is too short");
    const std::vector<uint8_t> body = chunks().body(*ds64, kDs64BodySize + kMaxDs64TableEntries * kDs64TableEntrySize);
    auto read64 = [&](size_t at) { return readLE32(body.data() + at) | (static_cast<uint64_t>(readLE32(body.data() + at + 4)) << 32); };
    mLargeChunkSizes.emplace_back(kDataID, read64(8));
    if (body.size() >= kDs64BodySize) {
        const uint64_t entries = std::min<uint64_t>(readLE32(body.data() + 24), (body.size() - kDs64BodySize) / kDs64TableEntrySize);
        for (uint64_t i = 0; i < entries; ++i) {
            const size_t at = kDs64BodySize + i * kDs64TableEntrySize;
            mLargeChunkSizes.emplace_back(fourCCFromBytes(body.data() + at), read64(at + 4));
        }
    }
    return true;
}

std::optional<uint64_t> WaveFile::findOffsetOfChunk(FourCharCode chunkID, uint64_t startOffset)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    const auto chunk = chunks().find(chunkID, startOffset);
    return chunk ? std::optional<uint64_t>(chunk->offset) : std::nullopt;
}

bool WaveFile::readHeader()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    mIsLittleEndian = true;

    uint8_t riff[12];
    if (mFileLength < sizeof riff || readRaw(0, riff, sizeof riff) != sizeof riff)
        return fail(*this, "the file is too short for a WAVE header");
    const FourCharCode containerID = fourCCFromBytes(riff);
    if (containerID == kRifxID) return fail(*this, "big-endian (RIFX) WAVE files are not supported");
    const bool rf64 = containerID == kRf64ID || containerID == kBw64ID;
    if (containerID != kRiffID && !rf64) return fail(*this, "not a WAVE file (no RIFF header)");
    const FourCharCode formType = fourCCFromBytes(riff + 8);
    if (formType != kWaveType) return fail(*this, "not a WAVE file (form type '" + fourCCToString(formType) + "')");
    mOffsetToContainerChunk = 0;
    mLargeChunkSizes.clear();
    mIsRf64 = rf64;
    if (rf64 && !readDs64()) return false;

    // One walk over the chunks (the RIFF size is not trusted: real files get it
    // wrong both ways, so the walk runs to the end of the file).
    std::optional<uint64_t> formatOffset;
    std::optional<ChunkWalker::Chunk> dataChunk;
    MarkerChunks markerChunks;
    chunks().walk(kRiffHeaderSize, [&](const ChunkWalker::Chunk& chunk) {
        const FourCharCode id = chunk.id;
        if (id == kFormatID && !formatOffset) formatOffset = chunk.offset;
        else if (id == kDataID && !dataChunk) dataChunk = chunk;
        else if (id == kMarkerID && !markerChunks.mark) markerChunks.mark = chunk;
        else if (id == kCueID && !markerChunks.cue) markerChunks.cue = chunk;
        else if ((id == kListID || id == kLowerListID) && markerChunks.lists.size() < kMaxLabelLists)
            markerChunks.lists.push_back(chunk);
        return true;
    });

    // fmt: format tag, channels, rate, block alignment, bits per sample.
    if (!formatOffset) return fail(*this, "the file has no fmt chunk");
    uint8_t fmt[8 + 40] = {};
    if (readRaw(*formatOffset, fmt, 8) != 8) return fail(*this, "the fmt chunk is cut off by the end of the file");
    const uint32_t fmtSize = readLE32(fmt + 4);
    if (fmtSize < 16) return fail(*this, "the fmt chunk is too short (" + std::to_string(fmtSize) + " bytes)");
    const size_t wanted = std::min<size_t>(fmtSize, 40);
    if (readRaw(*formatOffset + 8, fmt + 8, wanted) != wanted)
        return fail(*this, "the fmt chunk is cut off by the end of the file");
    const uint8_t* body = fmt + 8;
    uint32_t tag = readLE16(body);
    const uint16_t channels = readLE16(body + 2);
    const auto rate = static_cast<int32_t>(readLE32(body + 4));
    const uint16_t blockAlign = readLE16(body + 12);
    const uint16_t bitsPerSample = readLE16(body + 14);
    uint32_t validBits = bitsPerSample;
    uint32_t channelMask = 0;
    if (tag == kFormatExtensible) {
        if (fmtSize < 40 || readLE16(body + 16) < 22)
            return fail(*this, "the extensible fmt chunk is too short (" + std::to_string(fmtSize) + " bytes)");
        if (readLE16(body + 18) != 0) validBits = readLE16(body + 18);
        if (std::memcmp(body + 28, kSubformatSuffix, sizeof kSubformatSuffix) != 0)
            return fail(*this, "unsupported WAVE subformat (not a standard format GUID)");
        tag = readLE32(body + 24);
        channelMask = readLE32(body + 20);
    }
    if (tag != kFormatPCM && tag != kFormatFloat)
        return fail(*this, "compressed WAVE (format " + hex16(tag) + ") is not supported");
    if (channels == 0) return fail(*this, "invalid channel count 0");
    if (!isSupportedSampleRate(rate))
        return fail(*this, "invalid sample rate " + std::to_string(readLE32(body + 4)) + " Hz (1 Hz to 10 MHz can be read)");
    if (blockAlign == 0) return fail(*this, "invalid block align 0");
    if (blockAlign % channels != 0)
        return fail(*this, "block align " + std::to_string(blockAlign) + " does not hold " +
                               std::to_string(channels) + " channels");
    const uint32_t containerBytes = blockAlign / channels;
    if (tag == kFormatFloat) {
        if ((bitsPerSample != 32 && bitsPerSample != 64) || validBits != bitsPerSample ||
            containerBytes != bitsPerSample / 8u)
            return fail(*this, "floating-point WAVE of " + std::to_string(bitsPerSample) + " bits is not supported");
    } else {
        if (bitsPerSample < 1 || bitsPerSample > 32)
            return fail(*this, "unsupported sample size of " + std::to_string(bitsPerSample) + " bits");
        if (validBits > bitsPerSample)
            return fail(*this, "valid bits (" + std::to_string(validBits) + ") exceed the sample size of " +
                                   std::to_string(bitsPerSample) + " bits");
        if (containerBytes > 4)
            return fail(*this, "samples of " + std::to_string(containerBytes) + " bytes are not supported");
        if ((bitsPerSample + 7u) / 8u > containerBytes)
            return fail(*this, "block align " + std::to_string(blockAlign) + " is too small for " +
                                   std::to_string(channels) + " channels of " + std::to_string(bitsPerSample) + " bits");
    }

    mFormatTag = static_cast<uint16_t>(tag);
    mFloatSamples = tag == kFormatFloat;
    mNumChannels = channels;
    mSampleRate = rate;
    mValidBits = static_cast<int32_t>(validBits);
    // Speaker positions are kept only when they name one position per channel.
    if (std::popcount(channelMask) == channels)
        mMetadata = metadataWith(mMetadata, kChannelMaskKey, static_cast<int64_t>(channelMask));
    // The canonical sample keeps the container's size, so that frames keep the
    // file's block alignment: 24 valid bits in 4 bytes read as 32-bit samples.
    mSampleSize = (validBits + 7) / 8 == containerBytes ? static_cast<int32_t>(validBits)
                                                       : static_cast<int32_t>(containerBytes * 8);
    mOffsetEncoding = !mFloatSamples && containerBytes == 1;
    if (mFloatSamples) {
        // The document holds 32-bit floats; the metadata remembers the file's.
        mFloatBytes = containerBytes;
        mSampleSize = 32;
        mValidBits = 32;
        mMetadata = metadataWith(mMetadata, kFloatSampleSizeKey, static_cast<int64_t>(bitsPerSample));
    }

    // data: where the frames start, and how many whole frames are really there.
    if (!dataChunk) {
        mSoundDataOffset = mFileLength;
        mNumFrames = 0;
    } else {
        // The size is the 64-bit one of 'ds64' in RF64 files. A size running
        // past the end (streamed files say 0xFFFFFFFF) means "to the end".
        mSoundDataOffset = dataChunk->bodyOffset();
        mNumFrames = dataChunk->available / blockAlign;
    }

    if (!mFloatSamples && containerBytes >= 2 && validBits < containerBytes * 8) detectJustification();
    readMarkers(markerChunks);
    readInfoTags(markerChunks);
    return true;
}

void WaveFile::detectJustification()
{
    mLowJustified = false;
    const uint32_t bytes = static_cast<uint32_t>(sampleSizeInBytes());
    const uint32_t containerBits = bytes * 8;
    const auto valid = static_cast<uint32_t>(mValidBits);
    const uint32_t probe = static_cast<uint32_t>(std::min<uint64_t>(soundDataLength(), kJustificationProbeBytes));
    std::vector<uint8_t> data(probe);
    data.resize(readRaw(mSoundDataOffset, data.data(), data.size()));

    // Left-justified samples leave the low bits clear; samples in the low bits
    // leave the top bits clear or sign-extended. Only data that is plainly of the
    // second kind is read that way; anything else reads as whole containers.
    const uint32_t padMask = lowMask(containerBits - valid);
    const uint32_t topOnes = lowMask(containerBits) & ~lowMask(valid);
    bool leftClean = true;
    bool rightClean = true;
    for (size_t i = 0; i + bytes <= data.size(); i += bytes) {
        const uint32_t u = loadLE(data.data() + i, bytes);
        if (u & padMask) leftClean = false;
        const uint32_t top = u & topOnes;
        const bool negative = (u >> (valid - 1)) & 1u;
        if (top != 0 && !(negative && top == topOnes)) rightClean = false;
    }
    mLowJustified = !leftClean && rightClean;
}

namespace {

// Plain integer PCM: reversing each sample's bytes turns little-endian into the
// canonical big-endian layout and back; 8-bit samples flip their offset instead.
// Written as simple loops over whole samples so that they vectorise.
bool swapPlainSamples(uint8_t* bytes, size_t count, uint32_t width, bool offsetEncoding)
{
    const size_t samples = count / width;
    switch (width) {
    case 1:
        if (offsetEncoding) {
            for (size_t i = 0; i < samples; ++i) bytes[i] ^= 0x80;
        }
        return true;
    case 2:
        for (size_t i = 0; i < samples; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
        return true;
    case 3:
        for (size_t i = 0; i < samples; ++i) std::swap(bytes[3 * i], bytes[3 * i + 2]);
        return true;
    case 4:
        for (size_t i = 0; i < samples; ++i) {
            uint32_t v;
            std::memcpy(&v, bytes + 4 * i, 4);
            v = __builtin_bswap32(v);
            std::memcpy(bytes + 4 * i, &v, 4);
        }
        return true;
    default:
        return false;
    }
}

} // namespace

void WaveFile::convertToCanonical(uint8_t* bytes, size_t count) const
{
    const auto width = static_cast<uint32_t>(sampleSizeInBytes());
    if (width < 1 || width > 4) return;
    if (!mFloatSamples && !mLowJustified && swapPlainSamples(bytes, count, width, mOffsetEncoding)) return;
    const size_t samples = count / width;
    const uint32_t containerBits = width * 8;
    for (size_t i = 0; i < samples; ++i) {
        uint8_t* p = bytes + i * width;
        if (mFloatSamples) {
            float x;
            const uint32_t u = loadLE(p, 4);
            std::memcpy(&x, &u, sizeof x);
            storeBE(p, static_cast<uint32_t>(floatToInt32(x)), 4);
        } else if (mLowJustified) {
            const auto valid = static_cast<uint32_t>(mValidBits);
            uint32_t v = loadLE(p, width) & lowMask(valid);
            if ((v >> (valid - 1)) & 1u) v |= ~lowMask(valid);   // sign-extend
            storeBE(p, v << (containerBits - valid), width);
        } else {
            storeBE(p, loadLE(p, width), width);
            if (mOffsetEncoding) p[0] ^= 0x80;
        }
    }
}

void WaveFile::convertFromCanonical(uint8_t* bytes, size_t count) const
{
    const auto width = static_cast<uint32_t>(sampleSizeInBytes());
    if (width < 1 || width > 4) return;
    if (!mFloatSamples && !mLowJustified && swapPlainSamples(bytes, count, width, mOffsetEncoding)) return;
    const size_t samples = count / width;
    const uint32_t containerBits = width * 8;
    for (size_t i = 0; i < samples; ++i) {
        uint8_t* p = bytes + i * width;
        if (mFloatSamples) {
            const auto v = static_cast<int32_t>(loadBE(p, 4));
            const auto x = static_cast<float>(static_cast<double>(v) / kTwoTo31);
            uint32_t u;
            std::memcpy(&u, &x, sizeof u);
            storeLE(p, u, 4);
        } else if (mLowJustified) {
            const auto valid = static_cast<uint32_t>(mValidBits);
            // Back to the low bits (the top bits of the container left clear).
            const uint32_t v = loadBE(p, width) >> (containerBits - valid);
            storeLE(p, v & lowMask(valid), width);
        } else {
            if (mOffsetEncoding) p[0] ^= 0x80;
            storeLE(p, loadBE(p, width), width);
        }
    }
}

std::vector<uint8_t> WaveFile::readDataAtOffset(uint64_t offset, uint32_t numBytes)
{
    if (mFloatSamples && mFloatBytes != 4) return {};
    // The samples end with the sound data; what follows is other chunks.
    const uint64_t end = dataOffset() + soundDataLength();
    if (offset >= end) return {};
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(numBytes, end - offset));
    std::vector<uint8_t> bytes = AudioFile::readDataAtOffset(offset, count);
    const auto width = static_cast<uint32_t>(sampleSizeInBytes());
    if (width < 1) return bytes;
    const size_t first = firstSampleIndex(offset, dataOffset(), width);
    if (first < bytes.size()) convertToCanonical(bytes.data() + first, bytes.size() - first);
    return bytes;
}

bool WaveFile::writeData(const uint8_t* bytes, size_t count, int64_t offset)
{
    std::vector<uint8_t> copy(bytes, bytes + count);
    const auto width = static_cast<uint32_t>(sampleSizeInBytes());
    if (offset >= 0 && width >= 1) {
        const size_t first = firstSampleIndex(static_cast<uint64_t>(offset), dataOffset(), width);
        if (first < copy.size()) convertFromCanonical(copy.data() + first, copy.size() - first);
    }
    return AudioFile::writeData(copy.data(), copy.size(), offset);
}

bool WaveFile::writeFloatData(const float* interleaved, size_t numFloats, int64_t frameOffset)
{
    if (!mFloatSamples) return AudioFile::writeFloatData(interleaved, numFloats, frameOffset);
    std::vector<uint8_t> bytes(numFloats * 4);
    for (size_t i = 0; i < numFloats; ++i) {
        uint32_t u;
        std::memcpy(&u, &interleaved[i], 4);
        storeLE(bytes.data() + 4 * i, u, 4);
    }
    return AudioFile::writeData(bytes.data(), bytes.size(), static_cast<int64_t>(dataOffset()) + frameOffset * frameSize());
}

SampleSinkList WaveFile::decodedChannels(const SampleSinkFactory& makeSink)
{
    if (!mFloatSamples) return {};
    if (!mDecoded) {
        mDecodedChannels = decodeFloats(makeSink);
        mDecoded = true;
    }
    return mDecodedChannels;
}

SampleSinkList WaveFile::decodeFloats(const SampleSinkFactory& makeSink)
{
    const SampleSinkList sinks = makeSampleSinks(makeSink, mNumChannels, mSampleRate, &mError);
    if (sinks.empty()) return {};
    const auto channels = static_cast<size_t>(mNumChannels);
    const uint64_t frameBytes = channels * mFloatBytes;
    const uint64_t blockFrames = std::max<uint64_t>(1, kDecodeBlockBytes / frameBytes);
    std::vector<uint8_t> raw;
    std::vector<float> channel;
    uint64_t done = 0;
    while (done < mNumFrames) {
        raw.resize(static_cast<size_t>(std::min(blockFrames, mNumFrames - done) * frameBytes));
        raw.resize(readRaw(mSoundDataOffset + done * frameBytes, raw.data(), raw.size()));
        const size_t frames = raw.size() / frameBytes;
        if (frames == 0) break;   // the file was cut short since it was opened
        channel.resize(frames);
        for (size_t c = 0; c < channels; ++c) {
            for (size_t k = 0; k < frames; ++k) {
                const uint8_t* p = raw.data() + (k * channels + c) * mFloatBytes;
                double x;
                if (mFloatBytes == 4) {
                    const uint32_t u = loadLE(p, 4);
                    float f;
                    std::memcpy(&f, &u, 4);
                    x = f;
                } else {
                    const uint64_t u = loadLE(p, 4) | (static_cast<uint64_t>(loadLE(p + 4, 4)) << 32);
                    std::memcpy(&x, &u, 8);
                }
                const bool fits = std::isfinite(x) && std::fabs(x) <= std::numeric_limits<float>::max();
                channel[k] = fits ? static_cast<float>(x) : 0.0f;
            }
            if (!sinks[c]->append(channel.data(), frames)) {
                mError = "the sound cannot be stored: " + sinks[c]->errorMessage();
                return {};
            }
        }
        done += frames;
    }
    for (const auto& sink : sinks) sink->finish();
    mNumFrames = done;
    return sinks;
}

void WaveFile::readInfoTags(const MarkerChunks& found)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    mTags.clear();
    struct InfoTag {
        const char* name;
        FourCharCode id;
        FourCharCode other;
    };
    static constexpr InfoTag kInfoTags[] = {
        {"title", fourCC("INAM"), 0},   {"artist", fourCC("IART"), 0},  {"album", fourCC("IPRD"), 0},
        {"date", fourCC("ICRD"), 0},    {"comment", fourCC("ICMT"), 0}, {"track", fourCC("ITRK"), fourCC("IPRT")},
    };
    std::map<FourCharCode, std::string> texts;
    const ChunkWalker walker = chunks();
    for (const ChunkWalker::Chunk& listChunk : found.lists) {
        const std::vector<uint8_t> list = walker.body(listChunk, kMaxLabelListBody);
        if (list.size() < 4 || fourCCFromBytes(list.data()) != kInfoListType) continue;
        size_t pos = 4;
        while (list.size() - pos >= 8) {
            const FourCharCode id = fourCCFromBytes(list.data() + pos);
            const uint64_t size = readLE32(list.data() + pos + 4);
            const size_t available = std::min<uint64_t>(size, list.size() - pos - 8);
            std::string_view raw(reinterpret_cast<const char*>(list.data() + pos + 8), available);
            raw = raw.substr(0, raw.find('\0'));
            // UTF-8 when it is; else the Latin-1 most writers use.
            if (!raw.empty()) texts.emplace(id, isValidUtf8(raw) ? std::string(raw) : latin1ToUtf8(raw));   // the first wins
            if (size > list.size() - pos - 8) break;
            pos += 8 + size + (size & 1);
            if (pos > list.size()) break;
        }
    }
    for (const InfoTag& tag : kInfoTags) {
        auto text = texts.find(tag.id);
        if (text == texts.end() && tag.other) text = texts.find(tag.other);
        if (text != texts.end()) mTags.emplace_back(tag.name, text->second);
    }
}

void WaveFile::readMarkers(const MarkerChunks& found)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    mMarkers.clear();
    const ChunkWalker walker = chunks();

    // Standard cue points, named by the 'labl' entries of the associated data lists.
    MarkerList cueMarkers;
    if (found.cue) {
        std::map<uint32_t, std::string> labels;
        for (const ChunkWalker::Chunk& listChunk : found.lists) {
            const std::vector<uint8_t> list = walker.body(listChunk, kMaxLabelListBody);
            if (list.size() < 4 || fourCCFromBytes(list.data()) != kAssociatedDataType) continue;
            size_t pos = 4;
            while (list.size() - pos >= 8) {
                const FourCharCode id = fourCCFromBytes(list.data() + pos);
                const uint64_t size = readLE32(list.data() + pos + 4);
                const size_t available = std::min<uint64_t>(size, list.size() - pos - 8);
                if (id == kLabelID && available >= 4) {
                    const uint32_t cueID = readLE32(list.data() + pos + 8);
                    const auto* text = reinterpret_cast<const char*>(list.data() + pos + 12);
                    const std::string_view raw(text, available - 4);
                    labels.emplace(cueID, decodeName(raw.substr(0, raw.find('\0'))));   // the first label wins
                }
                if (size > list.size() - pos - 8) break;
                pos += 8 + size + (size & 1);
                if (pos > list.size()) break;
            }
        }
        const std::vector<uint8_t> cue = walker.body(*found.cue, kMaxCueChunkBody);
        if (cue.size() >= 4) {
            const uint64_t count = std::min<uint64_t>(readLE32(cue.data()), (cue.size() - 4) / kCuePointSize);
            for (uint64_t i = 0; i < count; ++i) {
                const uint8_t* point = cue.data() + 4 + i * kCuePointSize;
                const uint32_t cueID = readLE32(point);
                // dwPosition counts in play order and is 0 in some files; the
                // sample offset is the frame in the data chunk.
                const uint32_t frame = readLE32(point + 20);
                const auto label = labels.find(cueID);
                cueMarkers.push_back(std::make_shared<AudioMarker>(static_cast<int32_t>(cueID), static_cast<int64_t>(frame),
                                                                   label != labels.end() ? label->second : std::string()));
            }
        }
    }

    // Our own chunk, when it holds anything.
    const std::vector<uint8_t> body = found.mark ? walker.body(*found.mark, MarkerChunk::kMaxBody) : std::vector<uint8_t>();
    if (body.size() < 2) {
        mMarkers = std::move(cueMarkers);
        return;
    }
    std::vector<std::string> rawNames;
    mMarkers = MarkerChunk::read(body, Endian::Little, &decodeName, &rawNames);

    // Names our chunk could not hold (characters outside Mac OS Roman, more than
    // 255 bytes) come back whole from the labels written beside it.
    if (cueMarkers.size() == mMarkers.size()) {
        for (size_t i = 0; i < mMarkers.size(); ++i) {
            if (cueMarkers[i]->position() != mMarkers[i]->position()) continue;
            if (MarkerChunk::storedName(cueMarkers[i]->nameOrEmpty()) == rawNames[i])
                mMarkers[i] = std::make_shared<AudioMarker>(mMarkers[i]->ident(), mMarkers[i]->position(),
                                                            cueMarkers[i]->nameOrEmpty());
        }
    }
}

namespace {

// The tags of `metadata` with the INFO IDs they are written under, texts cut
// (on a character boundary) to kMaxTagBytes.
std::vector<std::pair<FourCharCode, std::string>> infoEntries(const MetadataPtr& metadata)
{
    std::vector<std::pair<FourCharCode, std::string>> entries;
    for (auto [name, value] : tagsOfMetadata(metadata)) {
        FourCharCode id = 0;
        for (const auto& [tagName, infoID] : {std::pair<const char*, FourCharCode>{"title", fourCC("INAM")},
                                              {"artist", fourCC("IART")}, {"album", fourCC("IPRD")},
                                              {"date", fourCC("ICRD")}, {"comment", fourCC("ICMT")},
                                              {"track", fourCC("ITRK")}}) {
            if (name == tagName) id = infoID;
        }
        if (!id) continue;
        if (value.size() > kMaxTagBytes) {
            size_t end = kMaxTagBytes;
            while (end > 0 && (static_cast<uint8_t>(value[end]) & 0xC0) == 0x80) --end;
            value.resize(end);
        }
        // A NUL ends the text in the file: what follows it would be lost anyway.
        value = value.substr(0, value.find('\0'));
        if (!value.empty()) entries.emplace_back(id, std::move(value));
    }
    return entries;
}

} // namespace

uint64_t WaveFile::infoChunkSize() const
{
    uint64_t size = 0;
    for (const auto& [id, text] : infoEntries(mMetadata)) {
        const uint64_t data = text.size() + 1;   // the text and its NUL
        size += 8 + data + (data & 1);
    }
    return size == 0 ? 0 : 12 + size;
}

void WaveFile::writeInfoChunk(std::vector<uint8_t>& out) const
{
    const uint64_t size = infoChunkSize();
    if (size == 0) return;
    appendID(out, kListID);
    appendLE32(out, static_cast<uint32_t>(size - 8));
    appendID(out, kInfoListType);
    for (const auto& [id, text] : infoEntries(mMetadata)) {
        const uint64_t data = text.size() + 1;
        appendID(out, id);
        appendLE32(out, static_cast<uint32_t>(data));
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        if (data & 1) out.push_back(0);
    }
}

uint64_t WaveFile::markerChunkSize() const
{
    return MarkerChunk::size(mMarkers);
}

uint64_t WaveFile::cueChunkSize() const
{
    return mMarkers.empty() ? 0 : 8 + 4 + kCuePointSize * mMarkers.size();
}

uint64_t WaveFile::labelListChunkSize() const
{
    uint64_t size = 0;
    for (const auto& marker : mMarkers) {
        const uint64_t length = nameOf(marker).size();
        if (length == 0) continue;
        const uint64_t data = 4 + length + 1;   // cue point id, text, terminating zero
        size += 8 + data + (data & 1);
    }
    return size == 0 ? 0 : 12 + size;
}

void WaveFile::writeMarkerChunk(std::vector<uint8_t>& out) const
{
    MarkerChunk::write(out, mMarkers, Endian::Little);
}

void WaveFile::writeCueChunks(std::vector<uint8_t>& out) const
{
    if (mMarkers.empty()) return;
    // Cue point ids count from 1 in list order.
    appendID(out, kCueID);
    appendLE32(out, static_cast<uint32_t>(cueChunkSize() - 8));
    appendLE32(out, static_cast<uint32_t>(mMarkers.size()));
    for (size_t i = 0; i < mMarkers.size(); ++i) {
        const uint32_t frame = clampPosition(mMarkers[i]);
        appendLE32(out, static_cast<uint32_t>(i + 1));   // dwName
        appendLE32(out, frame);                          // dwPosition
        appendID(out, kDataID);                          // fccChunk
        appendLE32(out, 0);                              // dwChunkStart
        appendLE32(out, 0);                              // dwBlockStart
        appendLE32(out, frame);                          // dwSampleOffset
    }

    const uint64_t listSize = labelListChunkSize();
    if (listSize == 0) return;
    appendID(out, kListID);
    appendLE32(out, static_cast<uint32_t>(listSize - 8));
    appendID(out, kAssociatedDataType);
    for (size_t i = 0; i < mMarkers.size(); ++i) {
        const std::string name = nameOf(mMarkers[i]);
        if (name.empty()) continue;
        const uint64_t data = 4 + name.size() + 1;
        appendID(out, kLabelID);
        appendLE32(out, static_cast<uint32_t>(data));
        appendLE32(out, static_cast<uint32_t>(i + 1));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        if (data & 1) out.push_back(0);
    }
}

bool WaveFile::writeHeader()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    if (mNumChannels < 1 || mNumChannels > 65535)
        return fail(*this, "WAVE cannot hold " + std::to_string(mNumChannels) + " channels");
    if (mSampleSize < 1 || mSampleSize > 32)
        return fail(*this, "WAVE cannot hold samples of " + std::to_string(mSampleSize) + " bits");
    // The rate is stored rounded, in a field readers take as signed 32-bit.
    if (!std::isfinite(mSampleRate) || !(mSampleRate >= 0.5) || !(mSampleRate < 2147483647.5))
        return fail(*this, "invalid sample rate for a WAVE file");
    const auto frameBytes = static_cast<uint64_t>(frameSize());
    if (frameBytes > 65535)
        return fail(*this, "WAVE cannot hold frames of " + std::to_string(frameBytes) + " bytes (" +
                               std::to_string(mNumChannels) + " channels)");
    const auto rate = static_cast<uint64_t>(std::llround(mSampleRate));
    if (rate * frameBytes > kMax32) return fail(*this, "the byte rate is too high for a WAVE file");
    if (mMarkers.size() > kMaxMarkers)
        return fail(*this, "WAVE files hold at most " + std::to_string(kMaxMarkers) + " markers here");
    // RF64 counts in 64 bits; this only keeps the sums below from wrapping around.
    if (mNumFrames > (uint64_t{1} << 60) / frameBytes) return fail(*this, "the sound is too large for a WAVE file");

    // Floats stay floats: IEEE float needs the cbSize field and a 'fact' chunk.
    const bool floats = mSampleSize == 32 && cameFromFloats(mMetadata);
    // Known speaker positions need the extensible format; without them the
    // plain header serves any channel count.
    const uint32_t channelMask = savedChannelMask(mMetadata, mNumChannels);
    const bool extensible = channelMask != 0;
    const uint64_t formatBytes = (extensible ? kFormatChunkSize + kExtensibleFormatSize : floats ? kFormatChunkSize + 2 : kFormatChunkSize) +
                                 (floats ? kFactChunkSize : 0);
    const uint64_t soundLength = mNumFrames * frameBytes;
    const uint64_t markerBytes = markerChunkSize() + cueChunkSize() + labelListChunkSize() + infoChunkSize();
    const uint64_t riffSize = 4 + kDs64ChunkSize + formatBytes + markerBytes + 8 + soundLength + (soundLength & 1);
    const bool rf64 = riffSize > kMax32;

    mValidBits = mSampleSize;
    mFormatTag = floats ? kFormatFloat : kFormatPCM;
    mFloatSamples = floats;
    mFloatBytes = 4;
    mLowJustified = false;
    mOffsetEncoding = !floats && sampleSizeInBytes() == 1;

    std::vector<uint8_t> header;
    header.reserve(kHeaderSizeWithoutMarkers + formatBytes - kFormatChunkSize + markerBytes);
    if (rf64) {
        appendID(header, kRf64ID);
        appendLE32(header, 0xFFFFFFFFu);
        appendID(header, kWaveType);
        appendID(header, kDs64ID);
        appendLE32(header, kDs64BodySize);
        for (const uint64_t value : {riffSize, soundLength, mNumFrames}) {
            appendLE32(header, static_cast<uint32_t>(value));
            appendLE32(header, static_cast<uint32_t>(value >> 32));
        }
        appendLE32(header, 0);   // no table of other sizes
    } else {
        appendID(header, kRiffID);
        appendLE32(header, static_cast<uint32_t>(riffSize));
        appendID(header, kWaveType);
        appendID(header, kJunkID);
        appendLE32(header, kDs64BodySize);
        header.insert(header.end(), kDs64BodySize, 0);
    }
    appendID(header, kFormatID);
    appendLE32(header, extensible ? 16 + kExtensibleFormatSize : floats ? 18 : 16);
    appendLE16(header, extensible ? kFormatExtensible : mFormatTag);
    appendLE16(header, static_cast<uint16_t>(mNumChannels));
    appendLE32(header, static_cast<uint32_t>(rate));
    appendLE32(header, static_cast<uint32_t>(rate * frameBytes));
    appendLE16(header, static_cast<uint16_t>(frameBytes));
    // Whole bytes: other readers refuse PCM of, say, 12 bits in format 1. The
    // samples are left-justified with the unused low bits clear, so they read the
    // same at the container's size.
    appendLE16(header, static_cast<uint16_t>(sampleSizeInBytes() * 8));
    if (extensible) {
        appendLE16(header, kExtensibleFormatSize - 2);   // cbSize
        appendLE16(header, static_cast<uint16_t>(sampleSizeInBytes() * 8));   // valid bits
        appendLE32(header, channelMask);
        appendLE32(header, mFormatTag);   // the subformat GUID: the tag, then the common suffix
        header.insert(header.end(), std::begin(kSubformatSuffix), std::end(kSubformatSuffix));
    } else if (floats) {
        appendLE16(header, 0);   // cbSize: no extension
    }
    if (floats) {
        appendID(header, kFactID);
        appendLE32(header, 4);
        appendLE32(header, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(mNumFrames));   // RF64: in ds64
    }
    writeMarkerChunk(header);
    writeCueChunks(header);
    writeInfoChunk(header);
    appendID(header, kDataID);
    appendLE32(header, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(soundLength));

    // The header is not sample data: it goes out as it is.
    if (!AudioFile::writeData(header.data(), header.size(), 0)) return false;
    mOffsetToContainerChunk = 0;
    mSoundDataOffset = header.size();
    mIsRf64 = rf64;
    return true;
}

bool WaveFile::finalizeWriting()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    const uint64_t end = mSoundDataOffset + soundDataLength();
    if (soundDataLength() & 1) {
        const uint8_t zero = 0;
        if (!AudioFile::writeData(&zero, 1, static_cast<int64_t>(end))) return false;
        mFileLength = end + 1;
    } else {
        mFileLength = end;
    }
    return true;
}

} // namespace aurovel
