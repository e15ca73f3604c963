#pragma once
// Sound Designer II: the samples fill the data fork from byte 0 with no header
// (interleaved, big-endian two's complement: the canonical layout), and the
// format lives in the resource fork as three 'STR ' resources with empty names:
//   1000  bytes per sample   "%d" of (sampleSize + 7) / 8
//   1001  sample rate        "%1.0f"
//   1002  channels           "%d"
// Numbers are written and read in the C locale.
//
// Linux file systems have no resource forks, so the fork is written to an
// AppleDouble companion "._NAME" beside the file (type 'Sd2f', creator 'Aurv'),
// and read from that companion or from the file's extended attributes (see
// ResourceFile). The data fork carries no signature, so the header test always
// answers no: these files are opened by type (their extension) only.
//
// Without its resources the data cannot be told apart from noise: a file whose
// fork is missing, unreadable, or lacks a usable value is refused, unless the
// user says what the data is (an AssumedFormat, which fills in only what the
// resources do not say). The frame count is the data length over the frame size.
#include <memory>
#include <string>

#include "file/AssumedFormat.h"
#include "file/AudioFile.h"

namespace aurovel {

class ResourceFork;

class SoundDesigner2File : public AudioFile {
public:
    static constexpr int16_t kBytesPerSampleID = 1000;
    static constexpr int16_t kSampleRateID = 1001;
    static constexpr int16_t kChannelsID = 1002;

    // An object for writing a new file (see AudioFile).
    SoundDesigner2File(double sampleRate, int32_t sampleSize, int32_t numChannels);

    // Always false: the data fork has no header.
    static bool validateFileHeader(const std::string& path);
    // Opens the data fork for reading and takes the format from the resource
    // fork, or from `options.assumedFormat` for what the fork does not say.
    // nullptr with a one-line reason in *error (when given) when the data fork
    // cannot be opened or is empty, or the format is not known.
    static std::shared_ptr<SoundDesigner2File> initWithContentsOfFile(const std::string& path,
                                                                      std::string* error = nullptr,
                                                                      const OpenOptions& options = {});
    // True when `path` is a non-empty file whose resources do not say its whole
    // format: it opens only with an AssumedFormat.
    static bool needsAssumedFormat(const std::string& path);

    std::string typeName() const override { return "Sound Designer II"; }

    // Writes the companion holding the three resources (nothing goes into the
    // data fork before the samples). Refuses, before writing anything, a format
    // the resources cannot describe; fails when the companion cannot be written.
    bool writeHeader() override;
    bool moveCompanionFiles(const std::string& toPath) override;
    void removeCompanionFiles() override;

    // The three resources describing a format.
    static ResourceFork resourcesForFormat(double sampleRate, int32_t sampleSize, int32_t numChannels);
    // Where the format was read from ("._NAME", an attribute name), empty when
    // the defaults were used.
    const std::string& formatSource() const { return mFormatSource; }

private:
    // Takes the format from the resources, then from `assumed`; false with a
    // reason in *error when a value is known from neither.
    bool readFormat(const std::optional<AssumedFormat>& assumed, std::string* error);
    // True when the data fork is itself a "._NAME" companion (an AppleDouble file).
    bool isAppleDoubleCompanion();

    std::string mFormatSource;
    bool mWroteCompanion = false;
};

} // namespace aurovel
