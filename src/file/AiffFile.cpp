/*
 * Reads and writes the header of an AIFF file. readHeader walks the chunks through a ChunkWalker
 * built on readRaw, checks FORM, COMM and SSND against the file's length, then reads the MARK and
 * text chunks. formType, readCommonFormat and readSoundData are the virtual steps a subclass
 * overrides for its own form type, sample format and frame count. writeHeader builds FORM and COMM
 * in memory, appends MARK, NAME/AUTH/ANNO and the SSND header, and writes them from byte 0.
 * finalizeWriting relies on the mSoundDataOffset that writeHeader set. Every step holds the
 * recursive mAccessLock, so helpers that lock again may be called from inside.
 */
#include "file/AiffFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <utility>
#include <unistd.h>

#include "foundation/ByteOrder.h"
#include "foundation/Extended80.h"
#include "foundation/MacRoman.h"
#include "values/SampleRate.h"

namespace aurovel {

namespace {

constexpr FourCharCode kFormID = fourCC("FORM");
constexpr FourCharCode kAiffType = fourCC("AIFF");
constexpr FourCharCode kAifcType = fourCC("AIFC");
constexpr FourCharCode kCommonID = fourCC("COMM");
constexpr FourCharCode kSoundDataID = fourCC("SSND");
constexpr FourCharCode kMarkerID = fourCC("MARK");

// The largest value a 32-bit size or count field of the format can hold.
constexpr uint64_t kMax32 = 0xFFFFFFFFull;
// Text chunk bodies are capped at 64 KiB, both when written and when read.
constexpr uint64_t kMaxTextChunkBody = 64u << 10;
// COMM body: channels (2 bytes), frames (4), sample size (2), extended rate (10).
constexpr uint32_t kCommonChunkDataSize = 18;
constexpr uint64_t kHeaderSizeWithoutMarkers = 54;   // FORM 12 + COMM 26 + SSND header 16

// Sets the message and returns false, so a caller can write `return fail(...)`.
bool fail(AudioFile& file, const std::string& reason)
{
    file.setErrorMessage(reason);
    return false;
}

// The text chunks the tags are kept in, in the order they are written.
constexpr std::pair<const char*, FourCharCode> kTextChunks[] = {
    {"title", fourCC("NAME")}, {"artist", fourCC("AUTH")}, {"comment", fourCC("ANNO")}};

// The tags of `metadata` that AIFF has text chunks for, as (chunk ID, text):
// UTF-8 (what other programs write and read there today), cut on a character
// boundary to what the readers take, up to a NUL.
std::vector<std::pair<FourCharCode, std::string>> textChunkEntries(const MetadataPtr& metadata)
{
    // Entries follow kTextChunks' order, and each matching tag gives its own entry, so two comment
    // tags become two ANNO chunks.
    std::vector<std::pair<FourCharCode, std::string>> entries;
    const auto tags = tagsOfMetadata(metadata);
    for (const auto& [name, id] : kTextChunks) {
        for (const auto& [tag, value] : tags) {
            if (tag != name) continue;
            std::string text = value.substr(0, value.find('\0'));
            if (text.size() > kMaxTextChunkBody) {
                // Backs off over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a
                // lead byte; if byte 65536 continues a character that began at 65535, the text is
                // cut to 65535 bytes.
                size_t end = kMaxTextChunkBody;
                while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
                text.resize(end);
            }
            // Empty texts are dropped, so no zero-length chunk is written.
            if (!text.empty()) entries.emplace_back(id, std::move(text));
        }
    }
    return entries;
}

} // namespace

AiffFile::AiffFile(double sampleRate, int32_t sampleSize, int32_t numChannels)
    : AudioFile(sampleRate, sampleSize, numChannels)
{
}

bool AiffFile::validateFileHeader(const std::string& path)
{
    uint8_t header[12];
    // Only bytes 0–3 ('FORM') and 8–11 (the form type) are checked; the size field is not.
    return readFileStart(path, header, sizeof header) && fourCCFromBytes(header) == kFormID && fourCCFromBytes(header + 8) == kAiffType;
}

std::shared_ptr<AiffFile> AiffFile::initWithContentsOfFile(const std::string& path, std::string* error)
{
    // A placeholder format; readHeader replaces the channels and rate, and readCommonFormat
    // replaces the sample size.
    auto file = std::make_shared<AiffFile>(44100.0, 16, 2);
    if (!file->openForReading(path)) {
        if (error) *error = file->errorMessage();
        return nullptr;
    }
    if (!file->readHeader()) {
        if (error) *error = file->errorMessage();
        return nullptr;
    }
    return file;
}

bool AiffFile::readHeader()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    const std::string name = formatName();
    const ChunkWalker walker = chunks();

    // Below 12 bytes not even the FORM ID, size and form type fit.
    if (mFileLength < 12) return fail(*this, "the file is too short for an " + name + " header");
    const auto form = walker.find(kFormID, 0);
    if (!form) return fail(*this, "not an " + name + " file (no FORM header)");
    uint8_t formHeader[12];
    if (readRaw(form->offset, formHeader, sizeof formHeader) != sizeof formHeader)
        return fail(*this, "the file is too short for an " + name + " header");
    const FourCharCode type = fourCCFromBytes(formHeader + 8);
    // formType() is virtual, so the same code accepts 'AIFC' in a subclass; here an AIFF-C file
    // gets its own message.
    if (type != formType()) {
        if (type == kAifcType) return fail(*this, "an AIFF-C file, not plain AIFF");
        return fail(*this, "not an " + name + " file (form type '" + fourCCToString(type) + "')");
    }
    mOffsetToFormChunk = form->offset;
    mFormChunkSize = form->size;
    // Chunks inside the form start after its 12-byte header (ID, size, form type).
    const uint64_t firstChunk = form->offset + 12;

    // COMM: channels, frames, sample size, rate; AIFF-C adds its compression.
    const auto common = walker.find(kCommonID, firstChunk);
    if (!common) return fail(*this, "the file has no COMM chunk");
    // Zero-filled room for the header, the 18-byte body, AIFF-C's four-byte compression type and a
    // name of up to 255 bytes with its length byte.
    uint8_t comm[8 + kCommonChunkDataSize + 4 + 256] = {};
    const size_t got = readRaw(common->offset, comm, sizeof comm);
    if (got < 8) return fail(*this, "the COMM chunk is cut off by the end of the file");
    const uint32_t commSize = readBE32(comm + 4);
    if (commSize < kCommonChunkDataSize)
        return fail(*this, "the COMM chunk is too short (" + std::to_string(commSize) + " bytes)");
    // What the chunk really holds: its size, as far as the file goes.
    const size_t body = std::min<size_t>(got - 8, commSize);
    if (body < kCommonChunkDataSize) return fail(*this, "the COMM chunk is cut off by the end of the file");
    // Channels are read as signed 16 bits, so counts of 32768 and above come out negative and are
    // refused.
    const auto channels = static_cast<int16_t>(readBE16(comm + 8));
    const uint32_t commonFrames = readBE32(comm + 10);
    const auto sampleSize = static_cast<int16_t>(readBE16(comm + 14));
    const double rate = extended80ToDouble(comm + 16);
    if (channels <= 0) return fail(*this, "invalid channel count " + std::to_string(channels));
    if (!isSupportedSampleRate(rate)) {
        char text[64];
        std::snprintf(text, sizeof text, "invalid sample rate %g Hz (1 Hz to 10 MHz can be read)", rate);
        return fail(*this, text);
    }
    // Channels and rate are stored before the hook runs, since readCommonFormat may depend on
    // them.
    mOffsetToCommonChunk = common->offset;
    mNumChannels = channels;
    mSampleRate = rate;
    if (!readCommonFormat(comm, body, commSize, sampleSize)) return false;

    // SSND: where the data starts and how much of it is really there.
    const auto sound = walker.find(kSoundDataID, firstChunk);
    if (!sound) {
        // Allowed by the format when there are no frames.
        if (commonFrames != 0) return fail(*this, "the file has no SSND chunk");
        // Data "starts" at the end of the file and holds nothing, so there are zero frames.
        readSoundData(mFileLength, 0, 0);
    } else {
        uint8_t ssnd[16];
        if (readRaw(sound->offset, ssnd, sizeof ssnd) != sizeof ssnd)
            return fail(*this, "the SSND chunk is cut off by the end of the file");
        // The offset and block-size fields take the first 8 bytes of the body.
        if (sound->size < 8)
            return fail(*this, "the SSND chunk is too short (" + std::to_string(sound->size) + " bytes)");
        const uint64_t chunkEnd = sound->bodyOffset() + sound->size;
        // Data begins after the 16-byte SSND header plus the offset field; an SSND chunk at 38
        // with offset 0 has its data at 54.
        const uint64_t dataOffset = sound->offset + 16 + readBE32(ssnd + 8);
        if (dataOffset > chunkEnd) return fail(*this, "the SSND data offset lies past the end of its chunk");
        // The declared chunk may run past the file; only bytes actually present count.
        const uint64_t dataEnd = std::min(chunkEnd, mFileLength);
        readSoundData(dataOffset, dataEnd > dataOffset ? dataEnd - dataOffset : 0, commonFrames);
    }

    // Markers and tags are optional: any problem in them leaves them empty or partial but never
    // fails the header.
    readMarkerChunk();
    readTextChunks();
    return true;
}

FourCharCode AiffFile::formType() const
{
    return kAiffType;
}

// The base ignores the chunk bytes and takes only the sample size, 1 to 32 bits.
bool AiffFile::readCommonFormat(const uint8_t*, size_t, uint32_t, int16_t sampleSize)
{
    if (sampleSize < 1 || sampleSize > 32)
        return fail(*this, "unsupported sample size of " + std::to_string(sampleSize) + " bits");
    mSampleSize = sampleSize;
    return true;
}

void AiffFile::readSoundData(uint64_t offset, uint64_t length, uint32_t commonFrames)
{
    mSoundDataOffset = offset;
    // Frames are whichever is fewer, the ones announced or the ones that fit. With 4-byte frames,
    // 1000 announced and 2000 data bytes give 500.
    mNumFrames = std::min<uint64_t>(commonFrames, length / static_cast<uint64_t>(frameSize()));
}

ChunkWalker AiffFile::chunks()
{
    // The walker reads through this object and bounds every chunk by mFileLength, with big-endian
    // size fields; it must not outlive the file.
    return ChunkWalker([this](uint64_t offset, void* destination, size_t count) { return readRaw(offset, destination, count); },
                       mFileLength, Endian::Big);
}

std::optional<uint64_t> AiffFile::findOffsetOfChunk(FourCharCode chunkID, uint64_t startOffset)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    const auto chunk = chunks().find(chunkID, startOffset);
    return chunk ? std::optional<uint64_t>(chunk->offset) : std::nullopt;
}

void AiffFile::readMarkerChunk()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    mMarkers.clear();
    const ChunkWalker walker = chunks();
    // Searches only after the FORM header, like the other chunk lookups.
    const auto mark = walker.find(kMarkerID, mOffsetToFormChunk + 12);
    if (!mark) return;
    // The body is capped at MarkerChunk::kMaxBody; marker names are taken as Mac OS Roman.
    mMarkers = MarkerChunk::read(walker.body(*mark, MarkerChunk::kMaxBody), Endian::Big, &macRomanToUtf8);
}

void AiffFile::readTextChunks()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    mTags.clear();
    const ChunkWalker walker = chunks();
    for (const auto& [name, id] : kTextChunks) {
        // Only the first chunk of each ID is read, so a second ANNO is ignored.
        const auto chunk = walker.find(id, mOffsetToFormChunk + 12);
        if (!chunk) continue;
        const std::vector<uint8_t> body = walker.body(*chunk, kMaxTextChunkBody);
        std::string_view raw(reinterpret_cast<const char*>(body.data()), body.size());
        raw = raw.substr(0, raw.find('\0'));
        // ASCII by the format's rules; Mac OS Roman in older files, UTF-8 in newer ones.
        if (!raw.empty()) mTags.emplace_back(name, isValidUtf8(raw) ? std::string(raw) : macRomanToUtf8(raw));
    }
}

uint64_t AiffFile::markerChunkSize() const
{
    return MarkerChunk::size(mMarkers);
}

uint64_t AiffFile::textChunksSize() const
{
    uint64_t size = 0;
    // Each chunk is an 8-byte header, the text and a pad byte when the length is odd: a 5-byte
    // title takes 14. This must match writeTextChunks, because writeHeader sizes the form with it.
    for (const auto& [id, text] : textChunkEntries(mMetadata)) size += 8 + text.size() + (text.size() & 1);
    return size;
}

void AiffFile::writeTextChunks(std::vector<uint8_t>& out) const
{
    for (const auto& [id, text] : textChunkEntries(mMetadata)) {
        uint8_t header[8];
        writeBE32(header, id);
        writeBE32(header + 4, static_cast<uint32_t>(text.size()));
        out.insert(out.end(), header, header + sizeof header);
        out.insert(out.end(), text.begin(), text.end());
        if (text.size() & 1) out.push_back(0);
    }
}

void AiffFile::writeMarkerAndSoundDataHeaders(std::vector<uint8_t>& out, uint64_t soundLength) const
{
    writeMarkerChunk(out);
    writeTextChunks(out);
    uint8_t ssnd[16];
    writeBE32(ssnd, kSoundDataID);
    // The SSND size counts the 8 bytes of offset and block size but not the pad byte of odd data.
    writeBE32(ssnd + 4, static_cast<uint32_t>(soundLength + 8));
    writeBE32(ssnd + 8, 0);    // offset
    writeBE32(ssnd + 12, 0);   // block size
    out.insert(out.end(), ssnd, ssnd + sizeof ssnd);
}

void AiffFile::writeMarkerChunk(std::vector<uint8_t>& out) const
{
    MarkerChunk::write(out, mMarkers, Endian::Big);
}

uint32_t AiffFile::limitToUnsignedLong(int64_t value)
{
    // Values above 32 bits saturate to 0xFFFFFFFF rather than wrap.
    if (value > static_cast<int64_t>(kMax32)) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

bool AiffFile::writeHeader()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    // The COMM channel field is read back as signed 16 bits, hence 32767 at most.
    if (mNumChannels < 1 || mNumChannels > 32767)
        return fail(*this, "AIFF cannot hold " + std::to_string(mNumChannels) + " channels");
    if (mSampleSize < 1 || mSampleSize > 32)
        return fail(*this, "AIFF cannot hold samples of " + std::to_string(mSampleSize) + " bits");
    if (!std::isfinite(mSampleRate) || !(mSampleRate > 0.0))
        return fail(*this, "invalid sample rate for an AIFF file");
    if (mMarkers.size() > kMaxMarkers)
        return fail(*this, "AIFF holds at most " + std::to_string(kMaxMarkers) + " markers");
    if (mNumFrames > kMax32)
        return fail(*this, "the sound has too many frames for an AIFF file (at most 4294967295)");

    const uint64_t soundLength = soundDataLength();
    const uint64_t markerSize = markerChunkSize() + textChunksSize();
    const uint64_t pad = soundLength & 1;
    // Form size is everything after FORM's 8-byte header: type 4 + COMM 26 + SSND header 16 = 46,
    // plus markers, tags, samples and pad; 4000 sample bytes without markers or tags give 4046.
    const uint64_t formSize = soundLength + markerSize + 46 + pad;
    if (formSize > kMax32)
        return fail(*this, "the sound is too large for an AIFF file (4 GiB at most)");

    // The 12-byte FORM header and the 26-byte COMM chunk; the rest is appended after them.
    std::vector<uint8_t> header(38);
    uint8_t* p = header.data();
    writeBE32(p, kFormID);
    writeBE32(p + 4, static_cast<uint32_t>(formSize));
    writeBE32(p + 8, kAiffType);
    writeBE32(p + 12, kCommonID);
    writeBE32(p + 16, kCommonChunkDataSize);
    writeBE16(p + 20, static_cast<uint16_t>(mNumChannels));
    writeBE32(p + 22, static_cast<uint32_t>(mNumFrames));
    writeBE16(p + 26, static_cast<uint16_t>(mSampleSize));
    doubleToExtended80(mSampleRate, p + 28);
    writeMarkerAndSoundDataHeaders(header, soundLength);

    if (!writeData(header.data(), header.size(), 0)) return false;
    // Fields are updated only after the write succeeded, so a failed write leaves them as they
    // were.
    mOffsetToFormChunk = 0;
    mFormChunkSize = formSize;
    mOffsetToCommonChunk = 12;
    // The first frame follows the fixed 54 bytes plus the MARK and text chunks in between.
    mSoundDataOffset = kHeaderSizeWithoutMarkers + markerSize;
    return true;
}

bool AiffFile::finalizeWriting()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    // End of the samples, which is where the pad byte goes when their length is odd.
    const uint64_t end = mSoundDataOffset + soundDataLength();
    if (soundDataLength() & 1) {
        const uint8_t zero = 0;
        if (!writeData(&zero, 1, static_cast<int64_t>(end))) return false;
        mFileLength = end + 1;
    } else {
        mFileLength = end;
    }
    return true;
}

} // namespace aurovel
