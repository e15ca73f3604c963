/*
 * Imports a sound file of any type FFmpeg decodes, except AIFF, AIFF-C and WAVE, into one sample
 * sink per channel. convertWithMessage resets the per-import state, checks that the path is a
 * non-empty regular file and classifies it by its signature. It then opens a decoder, going
 * through the resource fork for System 7 sounds, corrects the length of MPEG-4 and QuickTime
 * files, copies the stream's properties and hands over to decodeAll. decodeAll streams decoded
 * blocks into the sinks under a progress sheet that can cancel, then gathers warnings. Every
 * refusal goes through fail(), which stores and logs the reason.
 */
#include "file/FileImporter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "file/FileSignature.h"
#include "file/MovieTrackTiming.h"
#include "file/SoundResource.h"
#include "foundation/FileIO.h"
#include "foundation/Log.h"
#include "foundation/ProgressSheet.h"
#include "platform/appledouble/ResourceFile.h"
#include "platform/appledouble/ResourceFork.h"
#include "platform/ffmpeg/FFmpegImporter.h"

namespace aurovel {

namespace {

// Frames asked of the decoder per call in decodeAll.
constexpr size_t kBlockFrames = 32768;
constexpr FourCharCode kSoundResourceType = fourCC("snd ");

FileImporter::ProgressSheetFactory& progressSheetFactory()
{
    // Process-wide and empty until setProgressSheetFactory installs one; while it is empty,
    // decodeAll builds a plain ProgressSheet.
    static FileImporter::ProgressSheetFactory factory;
    return factory;
}

FFmpegImporter::RawCodec rawCodecOf(SoundResource::Codec codec)
{
    using C = SoundResource::Codec;
    using R = FFmpegImporter::RawCodec;
    switch (codec) {
    case C::PcmU8: return R::PcmU8;
    case C::PcmS8: return R::PcmS8;
    case C::PcmS16BE: return R::PcmS16BE;
    case C::PcmS16LE: return R::PcmS16LE;
    case C::PcmS24BE: return R::PcmS24BE;
    case C::PcmS32BE: return R::PcmS32BE;
    case C::Ulaw: return R::Ulaw;
    case C::Alaw: return R::Alaw;
    case C::Mace3: return R::Mace3;
    case C::Mace6: return R::Mace6;
    // Ima4 is handed to FFmpeg as its ImaQt raw codec.
    case C::Ima4: return R::ImaQt;
    }
    // Reached only for a value outside the enumeration.
    return R::PcmU8;
}

std::string lastPathComponent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void logFailure(const FFmpegImporter::Failure& failure)
{
    switch (failure.stage) {
    case FFmpegImporter::Stage::OpenFile:
        Log::format("Could not open the movie file: %d", failure.code);
        break;
    case FFmpegImporter::Stage::FindTrack:
        Log::format("Could not instantiate the movie: %d", failure.code);
        break;
    case FFmpegImporter::Stage::OpenDecoder:
        Log::format("-[FileImporter convertWithMessage:] SoundConverterOpen error: %d", failure.code);
        break;
    case FFmpegImporter::Stage::Decode:
        Log::format("-[FileImporter convertWithMessage:] SoundConverterBeginConversion () error: %d", failure.code);
        break;
    // No stage recorded means there is nothing to log.
    case FFmpegImporter::Stage::None:
        break;
    }
}

} // namespace

FileImporter::FileImporter(std::string path) : mPath(std::move(path)) {}

FileImporter::~FileImporter() = default;

void FileImporter::setProgressSheetFactory(ProgressSheetFactory factory)
{
    progressSheetFactory() = std::move(factory);
}

bool FileImporter::fail(const std::string& reason)
{
    mError = reason;
    // Always returns false; the callers in this file ignore it and return nullopt themselves.
    Log::format("Cannot import %s: %s", mPath.c_str(), reason.c_str());
    return false;
}

bool FileImporter::isSystem7SoundFile() const
{
    return FileSignature::isSystem7Sound(mPath);
}

std::optional<SampleSinkList> FileImporter::convertWithMessage(const std::string& message, const SampleSinkFactory& makeSink)
{
    // Clears everything one import writes, so a reused importer reports nothing from its previous
    // run.
    mError.clear();
    mWarning.clear();
    mCancelled = false;
    mNumFrames = 0;

    struct stat st;
    if (::stat(mPath.c_str(), &st) != 0) {
        // errno is copied at once, before later calls can change it, and the log shows it negated.
        const int code = errno;
        Log::format("Could not open the movie file: %d", -code);
        fail(std::strerror(code));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        // A folder gets its own reason, while other non-regular files share the second one.
        fail(S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
        return std::nullopt;
    }

    const FileSignature::Kind kind = FileSignature::kindOfFile(mPath);
    if (kind == FileSignature::Kind::Empty) {
        fail("the file is empty");
        return std::nullopt;
    }
    if (kind == FileSignature::Kind::Aiff || kind == FileSignature::Kind::Aifc || kind == FileSignature::Kind::Wave) {
        // Read by their own readers, which know their markers and exact layouts.
        fail("it is " + FileSignature::describe(kind) + ", which the importer does not read");
        return std::nullopt;
    }
    if (FileSignature::isNeverSound(kind)) {
        fail("not a sound file: it seems to be " + FileSignature::describe(kind));
        return std::nullopt;
    }

    std::unique_ptr<FFmpegImporter> decoder;
    // System 7 sounds are opened from a raw codec stream with openRaw rather than through
    // openFile.
    if (kind == FileSignature::Kind::System7Sound) {
        decoder = openSystem7Sound();
        if (!decoder) return std::nullopt;
    } else {
        FFmpegImporter::Failure failure;
        const std::string demuxer = FileSignature::demuxerFor(kind);
        decoder = FFmpegImporter::openFile(mPath, demuxer, &failure);
        // The retry happens only when a demuxer was forced and the failure came from opening or
        // decoding. If the second attempt also fails, its report is dropped and the first one
        // explains the error.
        if (!decoder && !demuxer.empty() &&
            (failure.stage == FFmpegImporter::Stage::OpenFile || failure.stage == FFmpegImporter::Stage::Decode)) {
            // The signature can mislead (an ID3 tag in front of another format):
            // let FFmpeg look at the file itself.
            FFmpegImporter::Failure second;
            decoder = FFmpegImporter::openFile(mPath, {}, &second);
        }
        if (!decoder) {
            logFailure(failure);
            const std::string seems = FileSignature::describe(kind);
            // A failure to find a track keeps its own reason, and an unrecognised file that cannot
            // be opened is called not a sound file. Otherwise the reason is given, with the
            // guessed type when there is one.
            if (failure.stage == FFmpegImporter::Stage::FindTrack) {
                fail(failure.reason);
            } else if (failure.stage == FFmpegImporter::Stage::OpenFile && seems.empty()) {
                fail("not a sound file of a known type");
            } else {
                fail(failure.reason + (seems.empty() ? "" : " (it seems to be " + seems + ")"));
            }
            return std::nullopt;
        }
    }

    if (kind == FileSignature::Kind::Mpeg4Audio || kind == FileSignature::Kind::QuickTimeMovie) {
        // The length the movie presents, counted from its own atoms: FFmpeg
        // rounds the end of the edit to the movie's time scale, and counts a
        // last packet padded beyond the samples' end in full.
        if (const auto timing = MovieTrackTiming::read(mPath)) {
            // The count is replaced only when the atoms yield one for the decoder's rate;
            // otherwise the decoder's own length stands.
            if (const auto frames = timing->presentedFrames(decoder->sampleRate())) decoder->setFrameCount(*frames);
        }
    }
    mSampleRate = decoder->sampleRate();
    mSampleSize = decoder->sampleSize();
    mFloatSampleSize = decoder->floatSampleSize();
    mTags = decoder->tags();
    mNumChannels = decoder->numChannels();
    mContainerName = decoder->containerName();
    mCodecName = decoder->codecName();
    mBitRate = decoder->bitRate();
    // The decoder refuses these; a zero rate or no channels must never reach the clips.
    if (mNumChannels < 1 || !(mSampleRate > 0.0)) {
        fail("the audio track has no channels or no sample rate");
        return std::nullopt;
    }
    return decodeAll(*decoder, message, makeSink);
}

std::unique_ptr<FFmpegImporter> FileImporter::openSystem7Sound()
{
    std::string forkError;
    auto fork = ResourceFile::readFork(mPath, &forkError);
    // The resource fork is tried first, and a missing fork or one without 'snd ' resources falls
    // back to the data fork.
    if (!fork || fork->idsOfType(kSoundResourceType).empty()) {
        // The data fork: a resource fork copied as a plain file, or one bare sound resource.
        const std::vector<uint8_t> data = readWholeFile(mPath, ResourceFile::kMaxForkSize).value_or(std::vector<uint8_t>());
        // The data fork is first parsed as a whole resource fork. Only if that holds no sound is
        // it taken as one bare sound resource, stored under id 0.
        if (auto own = ResourceFork::parse(data); own && !own->idsOfType(kSoundResourceType).empty()) {
            fork = std::move(own);
        } else if (SoundResource::looksLikeSoundResource(data.data(), data.size())) {
            fork = ResourceFork();
            fork->addResource(kSoundResourceType, 0, data);
        }
    }
    if (!fork || fork->idsOfType(kSoundResourceType).empty()) {
        Log::format("MovieImportFile () error: %d", -1);
        fail("the System 7 sound file holds no sound resource" + (forkError.empty() ? "" : " (" + forkError + ")"));
        return nullptr;
    }
    // When there are several sound resources, the one whose id idsOfType lists first is decoded.
    const std::vector<uint8_t>& resource = *fork->resource(kSoundResourceType, fork->idsOfType(kSoundResourceType).front());
    std::string reason;
    const auto sound = SoundResource::parse(resource.data(), resource.size(), &reason);
    if (!sound) {
        Log::format("MovieImportFile () error: %d", -1);
        fail("the System 7 sound cannot be read: " + reason);
        return nullptr;
    }
    std::vector<uint8_t> coded(resource.begin() + static_cast<std::ptrdiff_t>(sound->dataOffset),
                               resource.begin() + static_cast<std::ptrdiff_t>(sound->dataOffset + sound->dataLength));
    FFmpegImporter::Failure failure;
    // The raw decoder is given the sound's own rate, channel count and frame count, taken from the
    // parsed resource.
    auto decoder = FFmpegImporter::openRaw(rawCodecOf(sound->codec), sound->sampleRate, sound->numChannels,
                                           std::move(coded), sound->numFrames, &failure);
    if (!decoder) {
        Log::format("MovieImportFile () error: %d", failure.code);
        fail("the System 7 sound cannot be decoded: " + failure.reason);
        return nullptr;
    }
    return decoder;
}

std::optional<SampleSinkList> FileImporter::decodeAll(FFmpegImporter& decoder, const std::string& message,
                                                      const SampleSinkFactory& makeSink)
{
    std::string reason;
    const SampleSinkList sinks = makeSampleSinks(makeSink, mNumChannels, mSampleRate, &reason);
    // An empty sink list means the sinks could not be made, and makeSampleSinks supplied the
    // reason.
    if (sinks.empty()) {
        fail(reason);
        return std::nullopt;
    }

    // The installed factory may still return null, so a plain sheet backs it up.
    std::unique_ptr<ProgressSheet> sheet = progressSheetFactory() ? progressSheetFactory()() : nullptr;
    if (!sheet) sheet = std::make_unique<ProgressSheet>();
    sheet->setTitle(message);

    std::vector<std::vector<float>> planes;
    bool more = true;
    while (more) {
        // decode() refills planes with up to kBlockFrames frames per channel and returns whether
        // more remain; the last call may both deliver frames and return false.
        more = decoder.decode(planes, kBlockFrames);
        // The size of the first plane is taken as the block's frame count.
        const size_t frames = planes.empty() ? 0 : planes[0].size();
        if (frames > 0) {
            for (int32_t c = 0; c < mNumChannels; ++c) {
                const auto& sink = sinks[static_cast<size_t>(c)];
                const std::vector<float>& plane = planes[static_cast<size_t>(c)];
                // A sink that refuses data stops the import, and the sheet is closed first so that
                // it does not stay on screen.
                if (!sink->append(plane.data(), plane.size())) {
                    sheet->close();
                    fail("the decoded sound cannot be stored: " + sink->errorMessage());
                    return std::nullopt;
                }
            }
            mNumFrames += static_cast<int64_t>(frames);
        }
        sheet->setProgressValue(decoder.progress());
        // Cancellation is checked only while more remains, so a cancel during the last block still
        // counts as a complete import.
        if (more && sheet->isCancelled()) {
            mCancelled = true;
            // A cancelled import keeps the frames already stored and still returns the sinks, with
            // a warning.
            break;
        }
    }
    sheet->close();
    // Sinks are finished even after a cancel, so the partial sound is stored the same way as a
    // complete one.
    for (const auto& sink : sinks) sink->finish();

    if (decoder.readError() != 0) Log::format("GetMediaSample() failed in [fillBufferData]: %d", decoder.readError());
    mWarning = decoder.problem();
    if (mCancelled) {
        // For example "decoding was cancelled after 65536 frames", followed by "; " and the
        // decoder's problem when there is one.
        mWarning = "decoding was cancelled after " + std::to_string(mNumFrames) + " frames" +
                   (mWarning.empty() ? "" : "; " + mWarning);
    }
    const FileSignature::Kind kind = FileSignature::kindOfFile(mPath);
    // The truncation check is skipped after a cancel, since the stream was not read to its end.
    if (!mCancelled && (kind == FileSignature::Kind::OggVorbis || kind == FileSignature::Kind::OggOpus) &&
        !FileSignature::oggEndsItsStream(mPath)) {
        mWarning += std::string(mWarning.empty() ? "" : "; ") + "the file ends early: its last Ogg page is missing or cut off";
    }
    if (!mWarning.empty()) Log::format("%s: %s", lastPathComponent(mPath).c_str(), mWarning.c_str());
    return sinks;
}

} // namespace aurovel
