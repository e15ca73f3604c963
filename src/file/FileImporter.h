#pragma once
// Decodes a file that the movie and sound services can open (MP3, MPEG-4 AAC,
// QuickTime movies, Sun audio, System 7 sound files) into one sink of 32-bit
// float samples per channel: the whole first audio track, once, in one pass,
// with a progress sheet, straight into the sinks the caller's factory makes.
//
// A file that is not sound is refused with a message that says what it seems to
// be ("not a sound file: it seems to be a text file", "the movie has no audio
// track (it holds 1 video track)"). A decode that stops early (damage, a file
// cut short, a cancel) keeps what was decoded; warning() says why it is short.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file/SampleSink.h"

namespace aurovel {

class FFmpegImporter;
class ProgressSheet;

class FileImporter {
public:
    using ProgressSheetFactory = std::function<std::unique_ptr<ProgressSheet>()>;

    explicit FileImporter(std::string path);
    ~FileImporter();
    FileImporter(const FileImporter&) = delete;
    FileImporter& operator=(const FileImporter&) = delete;

    // Opens the file and decodes it into one sink per channel from `makeSink`;
    // `message` titles the progress sheet. nullopt when the file cannot be opened
    // or holds no audio, with errorMessage() set and the reason logged.
    std::optional<SampleSinkList> convertWithMessage(const std::string& message, const SampleSinkFactory& makeSink);

    double sampleRate() const { return mSampleRate; }
    int32_t sampleSize() const { return mSampleSize; }
    // 32 or 64 when the source stores IEEE floats, else 0.
    int32_t floatSampleSize() const { return mFloatSampleSize; }
    // The file's tags ("title", "artist", ...), those present, in a fixed order.
    const std::vector<std::pair<std::string, std::string>>& tags() const { return mTags; }
    int32_t numChannels() const { return mNumChannels; }
    int64_t numFrames() const { return mNumFrames; }
    const std::string& path() const { return mPath; }
    // The container and codec the sound came in ("mov,mp4,m4a,3gp,3g2,mj2", "aac").
    const std::string& containerName() const { return mContainerName; }
    const std::string& codecName() const { return mCodecName; }
    int64_t bitRate() const { return mBitRate; }

    const std::string& errorMessage() const { return mError; }
    // Empty, or why the decoded sound is shorter than the file's ("the file ends
    // early: ...", "decoding was cancelled after 12000 frames").
    const std::string& warning() const { return mWarning; }
    bool wasCancelled() const { return mCancelled; }

    // Whether the file is a System 7 sound file: Finder type 'sfil', or a sound
    // resource in its resource fork or its data fork.
    bool isSystem7SoundFile() const;

    // The sheet shown while decoding; by default one that displays nothing. The
    // editor and the command-line tool install theirs.
    static void setProgressSheetFactory(ProgressSheetFactory factory);

private:
    std::unique_ptr<FFmpegImporter> openSystem7Sound();
    std::optional<SampleSinkList> decodeAll(FFmpegImporter& decoder, const std::string& message,
                                            const SampleSinkFactory& makeSink);
    bool fail(const std::string& reason);

    std::string mPath;
    double mSampleRate = 0.0;
    int32_t mSampleSize = 16;
    int32_t mFloatSampleSize = 0;
    std::vector<std::pair<std::string, std::string>> mTags;
    int32_t mNumChannels = 0;
    int64_t mNumFrames = 0;
    std::string mContainerName;
    std::string mCodecName;
    int64_t mBitRate = 0;
    std::string mError;
    std::string mWarning;
    bool mCancelled = false;
};

} // namespace aurovel
