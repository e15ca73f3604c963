// Hands short arbitrary inputs to the movie importer as a file (FFmpeg's
// demuxers and decoders behind our signature tests, System 7 sound resources,
// movie atoms) and checks what comes back: a refusal always says why, and a
// decoded sound has a usable format and clips of the length it reports. The
// parsers that run before FFmpeg are fed the bytes directly too.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "FuzzInput.h"
#include "document/MutableAudioClip.h"
#include "file/FileImporter.h"
#include "file/FileSignature.h"
#include "file/MovieTrackTiming.h"
#include "file/SoundResource.h"
#include "platform/appledouble/ResourceFork.h"

using namespace aurovel;

namespace {

// Short inputs keep every run quick; the decoders' work stays bounded.
constexpr size_t kMaxInput = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;

    (void)FileSignature::kindOfBytes(data, size, size);
    if (auto sound = SoundResource::parse(data, size)) {
        if (sound->dataOffset + sound->dataLength > size || sound->framesPresent > sound->numFrames) std::abort();
        if (sound->numChannels < 1 || sound->numChannels > SoundResource::kMaxChannels) std::abort();
    }
    (void)ResourceFork::parse(data, size);
    if (size >= 8) {
        if (auto timing = MovieTrackTiming::parseMovieAtom(data + 8, size - 8)) (void)timing->presentedFrames(44100.0);
    }

    std::string path;
    const int fd = fuzz::makeFile(data, size, path);
    if (fd < 0) return 0;
    FileImporter importer(path);
    auto sinks = importer.convertWithMessage("Opening fuzz", MutableAudioClip::sinkFactory());
    close(fd);
    if (!sinks) {
        if (importer.errorMessage().empty()) std::abort();   // a refusal always says why
        return 0;
    }
    if (importer.numChannels() < 1 || importer.numChannels() > 64) std::abort();
    if (!(importer.sampleRate() > 0.0)) std::abort();
    const int32_t bits = importer.sampleSize();
    if (bits != 8 && bits != 16 && bits != 24) std::abort();
    if (sinks->size() != static_cast<size_t>(importer.numChannels())) std::abort();
    std::vector<std::shared_ptr<MutableAudioClip>> clips;
    for (const auto& sink : *sinks) {
        auto clip = std::dynamic_pointer_cast<MutableAudioClip>(sink);
        if (!clip || clip->numFrames() != importer.numFrames()) std::abort();
        clips.push_back(std::move(clip));
    }
    if (importer.numFrames() > 0) {
        const auto last = clips[0]->sampleDataAtOffset(importer.numFrames() - 1, 1);
        if (last.size() != 1) std::abort();
    }
    return 0;
}
