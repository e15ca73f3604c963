#include "file/SoundDesigner2File.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "foundation/Log.h"
#include "platform/appledouble/ResourceFile.h"
#include "platform/appledouble/ResourceFork.h"

namespace aurovel {

namespace {

constexpr FourCharCode kFileType = fourCC("Sd2f");
constexpr FourCharCode kCreator = fourCC("Aurv");
constexpr int32_t kMaxChannels = 65535;
constexpr double kMaxSampleRate = 1e9;

// A number as the resources hold it ("48000", " 2", "44100.5"), read in the C
// locale; nullopt when the text is not a finite number.
std::optional<double> parseNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data() + i || !std::isfinite(value)) return std::nullopt;
    return value;
}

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
                                                                               std::string* error)
{
    auto file = std::make_shared<SoundDesigner2File>(44100.0, 16, 2);
    if (!file->openForReading(path)) {
        if (error) *error = file->errorMessage();
        return nullptr;
    }
    file->mSoundDataOffset = 0;
    file->readResources();
    file->mNumFrames = file->mFileLength / static_cast<uint64_t>(file->frameSize());
    return file;
}

bool SoundDesigner2File::readResources()
{
    std::string reason;
    auto fork = ResourceFile::readFork(mFilePath, &reason, &mFormatSource);
    if (!fork) {
        Log::format("No Sound Designer II resources for %s (%s); reading it as %g Hz, %d bits, %d channels",
                    mFilePath.c_str(), reason.empty() ? "no resource fork found" : reason.c_str(), mSampleRate,
                    mSampleSize, mNumChannels);
        return false;
    }
    // Each value must be at least 1 (and within what a file can hold) to count.
    if (auto text = fork->stringResource(kBytesPerSampleID)) {
        const auto bytes = parseNumber(*text);
        if (bytes && *bytes >= 1.0 && *bytes * 8.0 < 33.0) mSampleSize = static_cast<int32_t>(*bytes * 8.0);
    }
    if (auto text = fork->stringResource(kSampleRateID)) {
        const auto rate = parseNumber(*text);
        if (rate && *rate >= 1.0 && *rate <= kMaxSampleRate) mSampleRate = *rate;
    }
    if (auto text = fork->stringResource(kChannelsID)) {
        const auto channels = parseNumber(*text);
        if (channels && *channels >= 1.0 && *channels < kMaxChannels + 1.0) mNumChannels = static_cast<int32_t>(*channels);
    }
    return true;
}

ResourceFork SoundDesigner2File::resourcesForFormat(double sampleRate, int32_t sampleSize, int32_t numChannels)
{
    // "%1.0f" prints no decimal separator, so the locale cannot change it.
    char rate[64];
    std::snprintf(rate, sizeof rate, "%1.0f", sampleRate);
    ResourceFork fork;
    fork.addStringResource(kBytesPerSampleID, decimal((static_cast<long long>(sampleSize) + 7) / 8));
    fork.addStringResource(kSampleRateID, rate);
    fork.addStringResource(kChannelsID, decimal(numChannels));
    return fork;
}

bool SoundDesigner2File::writeHeader()
{
    if (mNumChannels < 1 || mNumChannels > kMaxChannels) {
        mError = "Sound Designer II cannot hold " + std::to_string(mNumChannels) + " channels";
        return false;
    }
    if (mSampleSize < 1 || mSampleSize > 32) {
        mError = "Sound Designer II cannot hold samples of " + std::to_string(mSampleSize) + " bits";
        return false;
    }
    if (!std::isfinite(mSampleRate) || mSampleRate < 0.5 || mSampleRate > kMaxSampleRate) {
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
    mWroteCompanion = true;
    return true;
}

bool SoundDesigner2File::moveCompanionFiles(const std::string& toPath)
{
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
    if (mWroteCompanion) ResourceFile::removeCompanion(mFilePath);
    mWroteCompanion = false;
}

} // namespace aurovel
