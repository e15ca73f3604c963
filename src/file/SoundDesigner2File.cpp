/*
 * Reads and writes Sound Designer II files, whose data fork holds only raw samples and whose
 * format comes from three decimal string resources. Opening goes through initWithContentsOfFile.
 * It opens the data fork, then has readFormat take each value from the resource fork found by
 * ResourceFile, or else from an AssumedFormat, and it derives the frame count from the data
 * length. Writing goes through writeHeader, which checks the format, writes the resources to a
 * companion and records that it did so. moveCompanionFiles and removeCompanionFiles act only once
 * that record is set.
 */
#include "file/SoundDesigner2File.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "foundation/Log.h"
#include "platform/appledouble/AppleDouble.h"
#include "platform/appledouble/ResourceFile.h"
#include "platform/appledouble/ResourceFork.h"
#include "values/SampleRate.h"

namespace aurovel {

namespace {

// Type and creator codes given to the companion that writeHeader writes.
constexpr FourCharCode kFileType = fourCC("Sd2f");
constexpr FourCharCode kCreator = fourCC("Aurv");
// Upper bound on channels, both when reading the channels resource and in writeHeader.
constexpr int32_t kMaxChannels = 65535;

// A number as the resources hold it ("48000", " 2", "44100.5"), read in the C
// locale; nullopt when the text is not a finite number.
std::optional<double> parseNumber(const std::string& text)
{
    // std::from_chars accepts neither leading blanks nor a '+', so both are skipped first. Text
    // after the number is ignored, so "48000 Hz" reads as 48000.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // Fails when no digits were read (end did not move), on a range error, and on inf or nan,
    // which from_chars can parse.
    if (ec != std::errc() || end == text.data() + i || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Decimal text in the C locale; 32 bytes hold any long long, and an empty string comes back if
// to_chars fails.
std::string decimal(long long value)
{
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

} // namespace

SoundDesigner2File::SoundDesigner2File(double sampleRate, int32_t sampleSize, int32_t numChannels)
    : AudioFile(sampleRate, sampleSize, numChannels)
{
}

bool SoundDesigner2File::validateFileHeader(const std::string&)
{
    return false;
}

std::shared_ptr<SoundDesigner2File> SoundDesigner2File::initWithContentsOfFile(const std::string& path,
                                                                               std::string* error,
                                                                               const OpenOptions& options)
{
    // readFormat overwrites these placeholder values one by one, or the object is discarded.
    auto file = std::make_shared<SoundDesigner2File>(44100.0, 16, 2);
    if (!file->openForReading(path)) {
        if (error) *error = file->errorMessage();
        return nullptr;
    }
    // Checked before readFormat, so an empty file is refused even when an AssumedFormat is given.
    if (file->mFileLength == 0) {
        if (error) *error = "the file is empty";
        return nullptr;
    }
    if (!file->readFormat(options.assumedFormat, error)) return nullptr;
    // Samples start at byte 0, and a trailing partial frame is dropped by the integer division:
    // with 4-byte frames, 1,000,003 bytes give 250,000 frames.
    file->mSoundDataOffset = 0;
    file->mNumFrames = file->mFileLength / static_cast<uint64_t>(file->frameSize());
    return file;
}

bool SoundDesigner2File::needsAssumedFormat(const std::string& path)
{
    SoundDesigner2File file(44100.0, 16, 2);
    // Uses a throwaway object. Empty or unopenable files and AppleDouble companions answer false;
    // otherwise the answer is whether readFormat fails without an assumed format.
    if (!file.openForReading(path) || file.mFileLength == 0 || file.isAppleDoubleCompanion()) return false;
    return !file.readFormat(std::nullopt, nullptr);
}

bool SoundDesigner2File::isAppleDoubleCompanion()
{
    uint8_t start[4];
    // Only the first four bytes are compared; a file shorter than that is not a companion.
    return readRaw(0, start, sizeof start) == sizeof start && AppleDouble::hasMagic(start, sizeof start);
}

bool SoundDesigner2File::readFormat(const std::optional<AssumedFormat>& assumed, std::string* error)
{
    std::string reason;
    // readFork also records in mFormatSource where it found the fork.
    const auto fork = ResourceFile::readFork(mFilePath, &reason, &mFormatSource);
    // With neither a fork nor an assumed format nothing can supply the format; a companion opened
    // in place of its file gets its own message.
    if (!fork && !assumed) {
        if (isAppleDoubleCompanion()) {
            if (error) *error = "it is an AppleDouble companion holding another file's resources, not sound";
            return false;
        }
        if (error) {
            *error = "its Sound Designer II resources, which say its sample rate, size and channels, are missing";
            if (!reason.empty()) *error += " (" + reason + ")";
        }
        return false;
    }
    // Each value counts only when it is at least 1 and within what the engine holds.
    std::optional<double> bytes, rate, channels;
    if (fork) {
        if (auto text = fork->stringResource(kBytesPerSampleID)) bytes = parseNumber(*text);
        if (auto text = fork->stringResource(kSampleRateID)) rate = parseNumber(*text);
        if (auto text = fork->stringResource(kChannelsID)) channels = parseNumber(*text);
    }
    // Accepts 1 up to just under 4.125 bytes, so the truncated bit count below lies in 8..32: "3"
    // gives 24 bits, "1.5" gives 12.
    if (bytes && !(*bytes >= 1.0 && *bytes * 8.0 < 33.0)) bytes.reset();
    if (rate && !isSupportedSampleRate(*rate)) rate.reset();
    // Channels run from 1 to 65535; a fractional count such as "2.7" is truncated to 2 below.
    if (channels && !(*channels >= 1.0 && *channels < kMaxChannels + 1.0)) channels.reset();

    std::string unknown;
    // Names of values known from neither source are joined with commas, so one message lists them
    // all, e.g. "sample rate, channels".
    auto missing = [&](const char* name) { unknown += (unknown.empty() ? "" : ", ") + std::string(name); };
    // Value by value, the resource wins over the assumption, so a fork that gives only some values
    // is completed from `assumed`.
    if (bytes)
        mSampleSize = static_cast<int32_t>(*bytes * 8.0);
    else if (assumed)
        mSampleSize = assumed->sampleSize;
    else
        missing("sample size");
    if (rate)
        mSampleRate = *rate;
    else if (assumed)
        mSampleRate = assumed->sampleRate;
    else
        missing("sample rate");
    if (channels)
        mNumChannels = static_cast<int32_t>(*channels);
    else if (assumed)
        mNumChannels = assumed->channels;
    else
        missing("channels");
    if (!unknown.empty()) {
        if (error) *error = "its Sound Designer II resources give no usable " + unknown;
        return false;
    }
    // Logged only when the whole format came from the assumption; a partly filled fork is not
    // logged.
    if (!fork) {
        Log::format("No Sound Designer II resources for %s; reading it as told: %g Hz, %d bits, %d channels",
                    mFilePath.c_str(), mSampleRate, mSampleSize, mNumChannels);
    }
    return true;
}

ResourceFork SoundDesigner2File::resourcesForFormat(double sampleRate, int32_t sampleSize, int32_t numChannels)
{
    // "%1.0f" prints no decimal separator, so the locale cannot change it.
    char rate[64];
    // Rounds to whole hertz: 48000.0 prints "48000".
    std::snprintf(rate, sizeof rate, "%1.0f", sampleRate);
    ResourceFork fork;
    // Bits round up to whole bytes, computed in 64 bits so a large size cannot overflow: 12 bits
    // store "2", 24 store "3".
    fork.addStringResource(kBytesPerSampleID, decimal((static_cast<long long>(sampleSize) + 7) / 8));
    fork.addStringResource(kSampleRateID, rate);
    fork.addStringResource(kChannelsID, decimal(numChannels));
    return fork;
}

bool SoundDesigner2File::writeHeader()
{
    // All three checks run before the companion is written, so a refused format leaves nothing on
    // disk from this call.
    if (mNumChannels < 1 || mNumChannels > kMaxChannels) {
        mError = "Sound Designer II cannot hold " + std::to_string(mNumChannels) + " channels";
        return false;
    }
    if (mSampleSize < 1 || mSampleSize > 32) {
        mError = "Sound Designer II cannot hold samples of " + std::to_string(mSampleSize) + " bits";
        return false;
    }
    // The lower bound keeps the rate from printing as "0" under "%1.0f"; the upper bound admits
    // rates that round to kMaxSampleRate.
    if (!std::isfinite(mSampleRate) || mSampleRate < 0.5 || mSampleRate > kMaxSampleRate + 0.5) {
        mError = "invalid sample rate for a Sound Designer II file";
        return false;
    }
    mSoundDataOffset = 0;
    std::string reason;
    if (!ResourceFile::writeCompanion(mFilePath, resourcesForFormat(mSampleRate, mSampleSize, mNumChannels), kFileType,
                                      kCreator, &reason)) {
        mError = "the Sound Designer II resources cannot be written: " + reason;
        return false;
    }
    // Set only after a successful write, so the move and remove calls touch a companion only when
    // this object created it.
    mWroteCompanion = true;
    return true;
}

bool SoundDesigner2File::moveCompanionFiles(const std::string& toPath)
{
    // Having no companion to move counts as success.
    if (!mWroteCompanion) return true;
    std::string reason;
    if (!ResourceFile::moveCompanion(mFilePath, toPath, &reason)) {
        mError = "the Sound Designer II resources cannot be written: " + reason;
        return false;
    }
    return true;
}

void SoundDesigner2File::removeCompanionFiles()
{
    // Cleared either way, so a second call removes nothing.
    if (mWroteCompanion) ResourceFile::removeCompanion(mFilePath);
    mWroteCompanion = false;
}

} // namespace aurovel
