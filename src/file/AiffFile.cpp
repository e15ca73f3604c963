#include "file/AiffFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "values/AudioMarker.h"
#include "foundation/ByteOrder.h"
#include "foundation/Extended80.h"
#include "foundation/MacRoman.h"

namespace aurovel {

namespace {

constexpr FourCharCode kFormID = fourCC("FORM");
constexpr FourCharCode kAiffType = fourCC("AIFF");
constexpr FourCharCode kAifcType = fourCC("AIFC");
constexpr FourCharCode kCommonID = fourCC("COMM");
constexpr FourCharCode kSoundDataID = fourCC("SSND");
constexpr FourCharCode kMarkerID = fourCC("MARK");

constexpr uint64_t kMax32 = 0xFFFFFFFFull;
constexpr uint32_t kCommonChunkDataSize = 18;
constexpr uint64_t kHeaderSizeWithoutMarkers = 54;   // FORM 12 + COMM 26 + SSND header 16
// Largest meaningful MARK chunk body: a count and 65535 entries of 7 + 255 + 1 bytes.
constexpr uint64_t kMaxMarkerChunkBody = 2 + AiffFile::kMaxMarkers * (7 + 255 + 1);

bool fail(AudioFile& file, const std::string& reason)
{
    file.setErrorMessage(reason);
    return false;
}

} // namespace

AiffFile::AiffFile(double sampleRate, int32_t sampleSize, int32_t numChannels)
    : AudioFile(sampleRate, sampleSize, numChannels)
{
}

bool AiffFile::validateFileHeader(const std::string& path)
{
    uint8_t header[12];
    return readFileStart(path, header, sizeof header) && fourCCFromBytes(header) == kFormID && fourCCFromBytes(header + 8) == kAiffType;
}

std::shared_ptr<AiffFile> AiffFile::initWithContentsOfFile(const std::string& path, std::string* error)
{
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

    if (mFileLength < 12) return fail(*this, "the file is too short for an AIFF header");
    const auto form = findOffsetOfChunk(kFormID, 0);
    if (!form) return fail(*this, "not an AIFF file (no FORM header)");
    uint8_t formHeader[12];
    if (readRaw(*form, formHeader, sizeof formHeader) != sizeof formHeader)
        return fail(*this, "the file is too short for an AIFF header");
    const FourCharCode formType = fourCCFromBytes(formHeader + 8);
    if (formType == kAifcType) return fail(*this, "an AIFF-C file, not plain AIFF");
    if (formType != kAiffType)
        return fail(*this, "not an AIFF file (form type '" + fourCCToString(formType) + "')");
    mOffsetToFormChunk = *form;
    mFormChunkSize = readBE32(formHeader + 4);
    const uint64_t firstChunk = *form + 12;

    // COMM: channels, frames, sample size, rate.
    const auto common = findOffsetOfChunk(kCommonID, firstChunk);
    if (!common) return fail(*this, "the file has no COMM chunk");
    uint8_t comm[26];
    if (readRaw(*common, comm, sizeof comm) != sizeof comm)
        return fail(*this, "the COMM chunk is cut off by the end of the file");
    const uint32_t commSize = readBE32(comm + 4);
    if (commSize < kCommonChunkDataSize)
        return fail(*this, "the COMM chunk is too short (" + std::to_string(commSize) + " bytes)");
    const auto channels = static_cast<int16_t>(readBE16(comm + 8));
    const uint32_t commonFrames = readBE32(comm + 10);
    const auto sampleSize = static_cast<int16_t>(readBE16(comm + 14));
    const double rate = extended80ToDouble(comm + 16);
    if (channels <= 0) return fail(*this, "invalid channel count " + std::to_string(channels));
    if (sampleSize < 1 || sampleSize > 32)
        return fail(*this, "unsupported sample size of " + std::to_string(sampleSize) + " bits");
    if (!std::isfinite(rate) || !(rate > 0.0)) return fail(*this, "invalid sample rate");
    mOffsetToCommonChunk = *common;
    mNumChannels = channels;
    mSampleSize = sampleSize;
    mSampleRate = rate;

    // SSND: where the frames start and how many are really there.
    const auto sound = findOffsetOfChunk(kSoundDataID, firstChunk);
    if (!sound) {
        // Allowed by the format when there are no frames.
        if (commonFrames != 0) return fail(*this, "the file has no SSND chunk");
        mSoundDataOffset = mFileLength;
        mNumFrames = 0;
    } else {
        uint8_t ssnd[16];
        if (readRaw(*sound, ssnd, sizeof ssnd) != sizeof ssnd)
            return fail(*this, "the SSND chunk is cut off by the end of the file");
        const uint64_t ssndSize = readBE32(ssnd + 4);
        if (ssndSize < 8)
            return fail(*this, "the SSND chunk is too short (" + std::to_string(ssndSize) + " bytes)");
        const uint64_t chunkEnd = *sound + 8 + ssndSize;
        const uint64_t dataOffset = *sound + 16 + readBE32(ssnd + 8);
        if (dataOffset > chunkEnd) return fail(*this, "the SSND data offset lies past the end of its chunk");
        const uint64_t dataEnd = std::min(chunkEnd, mFileLength);
        const uint64_t present = dataEnd > dataOffset ? (dataEnd - dataOffset) / static_cast<uint64_t>(frameSize()) : 0;
        mSoundDataOffset = dataOffset;
        mNumFrames = std::min<uint64_t>(commonFrames, present);
    }

    readMarkerChunk();
    return true;
}

bool AiffFile::looksLikeChunkID(uint64_t offset)
{
    uint8_t id[4];
    if (readRaw(offset, id, sizeof id) != sizeof id) return false;
    return std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

std::optional<uint64_t> AiffFile::findOffsetOfChunk(FourCharCode chunkID, uint64_t startOffset)
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    uint64_t offset = startOffset;
    while (offset <= mFileLength && mFileLength - offset >= 8) {
        uint8_t header[8];
        if (readRaw(offset, header, sizeof header) != sizeof header) return std::nullopt;
        if (fourCCFromBytes(header) == chunkID) return offset;
        const uint64_t size = readBE32(header + 4);
        uint64_t next = offset + 8 + size;
        if (size & 1) {
            // Chunks start on even offsets; some writers leave out the pad byte
            // after an odd-sized chunk. Take the unpadded position only when the
            // padded one holds no chunk ID and the unpadded one does.
            if (looksLikeChunkID(next + 1) || !looksLikeChunkID(next)) ++next;
        }
        offset = next;   // always past the current header
    }
    return std::nullopt;
}

void AiffFile::readMarkerChunk()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
    mMarkers.clear();
    const auto mark = findOffsetOfChunk(kMarkerID, mOffsetToFormChunk + 12);
    if (!mark) return;
    uint8_t header[8];
    if (readRaw(*mark, header, sizeof header) != sizeof header) return;
    // The body as far as the file really holds it (a chunk may claim more).
    const uint64_t claimed = readBE32(header + 4);
    const uint64_t bodySize = std::min({claimed, mFileLength - (*mark + 8), kMaxMarkerChunkBody});
    std::vector<uint8_t> body(bodySize);
    body.resize(readRaw(*mark + 8, body.data(), body.size()));
    if (body.size() < 2) return;

    const uint16_t count = readBE16(body.data());
    size_t pos = 2;
    for (uint16_t i = 0; i < count; ++i) {
        if (body.size() - pos < 7) break;
        const auto ident = static_cast<int16_t>(readBE16(body.data() + pos));
        const uint32_t position = readBE32(body.data() + pos + 2);
        const uint8_t length = body[pos + 6];
        if (body.size() - pos - 7 < length) break;
        std::string_view name(reinterpret_cast<const char*>(body.data() + pos + 7), length);
        mMarkers.push_back(std::make_shared<AudioMarker>(ident, static_cast<int64_t>(position), macRomanToUtf8(name)));
        // The Pascal string (length byte + text) is padded to an even size.
        pos += 7 + length + ((length & 1) ? 0 : 1);
        if (pos > body.size()) break;
    }
}

std::vector<std::string> AiffFile::markerNamesForWriting() const
{
    std::vector<std::string> names;
    names.reserve(mMarkers.size());
    for (const auto& marker : mMarkers) {
        std::string name = marker ? utf8ToMacRoman(marker->nameOrEmpty()) : std::string();
        if (name.size() > 255) name.resize(255);
        names.push_back(std::move(name));
    }
    return names;
}

uint64_t AiffFile::markerChunkSize() const
{
    if (mMarkers.empty()) return 0;
    uint64_t size = 10;
    for (const auto& name : markerNamesForWriting()) {
        const uint64_t entry = 2 + 4 + 1 + name.size();
        size += entry + (entry & 1);
    }
    return size;
}

void AiffFile::writeMarkerChunk(std::vector<uint8_t>& out) const
{
    if (mMarkers.empty()) return;
    const uint64_t size = markerChunkSize();
    const std::vector<std::string> names = markerNamesForWriting();
    const size_t start = out.size();
    out.resize(start + 10);
    uint8_t* p = out.data() + start;
    writeBE32(p, kMarkerID);
    writeBE32(p + 4, static_cast<uint32_t>(size - 8));
    writeBE16(p + 8, static_cast<uint16_t>(mMarkers.size()));
    for (size_t i = 0; i < mMarkers.size(); ++i) {
        const int64_t position = mMarkers[i] ? mMarkers[i]->position() : 0;
        const auto frame = static_cast<uint32_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(kMax32)));
        uint8_t entry[7];
        writeBE16(entry, static_cast<uint16_t>(i));   // ids count from 0 in list order
        writeBE32(entry + 2, frame);
        entry[6] = static_cast<uint8_t>(names[i].size());
        out.insert(out.end(), entry, entry + 7);
        out.insert(out.end(), names[i].begin(), names[i].end());
        if ((7 + names[i].size()) & 1) out.push_back(0);
    }
}

uint32_t AiffFile::limitToUnsignedLong(int64_t value)
{
    if (value > static_cast<int64_t>(kMax32)) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

bool AiffFile::writeHeader()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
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
    const uint64_t markerSize = markerChunkSize();
    const uint64_t pad = soundLength & 1;
    const uint64_t formSize = soundLength + markerSize + 46 + pad;
    if (formSize > kMax32)
        return fail(*this, "the sound is too large for an AIFF file (4 GiB at most)");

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
    writeMarkerChunk(header);
    uint8_t ssnd[16];
    writeBE32(ssnd, kSoundDataID);
    writeBE32(ssnd + 4, static_cast<uint32_t>(soundLength + 8));
    writeBE32(ssnd + 8, 0);    // offset
    writeBE32(ssnd + 12, 0);   // block size
    header.insert(header.end(), ssnd, ssnd + sizeof ssnd);

    if (!writeData(header.data(), header.size(), 0)) return false;
    mOffsetToFormChunk = 0;
    mFormChunkSize = formSize;
    mOffsetToCommonChunk = 12;
    mSoundDataOffset = kHeaderSizeWithoutMarkers + markerSize;
    return true;
}

bool AiffFile::finalizeWriting()
{
    std::lock_guard<std::recursive_mutex> lock(mAccessLock);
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
