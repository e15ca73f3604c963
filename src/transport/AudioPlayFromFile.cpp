/*
 * Builds and owns the playback chain for one selection and hands its last stage to the base
 * player. initWithDocument fixes the output rate once from the device, and every later conversion
 * uses it. playSelection chains a document source over the selection, a sample-rate converter when
 * the rates differ, a mixer holding each track's mixer component, and a buffered source. It then
 * installs the buffered source with setSource before calling play(). Cue and bounds are set in
 * document frames on the document source and in output frames on the buffered source, whose mark
 * cueTime reads back.
 */
#include "transport/AudioPlayFromFile.h"

#include <cmath>

#include "audio/AudioDevice.h"
#include "datasource/AudioMixer.h"
#include "datasource/BufferedSource.h"
#include "datasource/DocumentSource.h"
#include "datasource/SampleRateConverter.h"
#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "values/SoundSelection.h"

namespace aurovel {

namespace {
// llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int64_t nearest(double x)
{
    return static_cast<int64_t>(std::llround(x));
}
} // namespace

std::shared_ptr<AudioPlayFromFile> AudioPlayFromFile::initWithDocument(std::shared_ptr<SoundDocument> document,
                                                                       std::shared_ptr<AudioDevice> device)
{
    if (!document || !device) return nullptr;
    const double rate = device->nominalSampleRate(AudioDevice::kOutputSide);
    // The negated test also rejects NaN, so a device reporting NaN yields null instead of a player
    // without a usable rate.
    if (!(rate > 0.0)) {
        Log::write("AudioPlayFromFile: the output device gives no sample rate");
        return nullptr;
    }
    return std::make_shared<AudioPlayFromFile>(std::move(document), std::move(device), rate);
}

AudioPlayFromFile::AudioPlayFromFile(std::shared_ptr<SoundDocument> document, std::shared_ptr<AudioDevice> device,
                                     double outputRate)
    : AudioPlayFromSource(nullptr, std::move(device)), mDocument(std::move(document)), mOutputSampleRate(outputRate)
{
}

AudioPlayFromFile::~AudioPlayFromFile()
{
    if (mBufferedSource) mBufferedSource->stop();
}

bool AudioPlayFromFile::playSelection(const SoundSelection& selection, double cue, bool loop)
{
    // Refuses while playing because the source is replaced below, and setSource is meant for a
    // stopped player.
    if (isPlaying() || !mDocument) return false;
    const double rateIn = mDocument->sampleRate();
    const double rateOut = mOutputSampleRate;
    if (!(rateIn > 0.0)) return false;
    // Output frames per document frame; for example, 48000 / 44100 ≈ 1.088.
    const double scale = rateOut / rateIn;

    auto docSource = std::make_shared<DocumentSource>(mDocument, selection);
    docSource->setMark(nearest(cue * rateIn));
    docSource->setLooping(loop);

    std::shared_ptr<DataSource> mixerInput = docSource;
    if (rateIn != rateOut) {
        // Sized from the tracks the selection delivers, not the whole document.
        auto converter = std::make_shared<SampleRateConverter>(rateIn, rateOut, std::max(docSource->numTracks(), 1));
        converter->setSource(docSource);
        mixerInput = converter;
    }
    auto mixer = std::make_shared<AudioMixer>();
    for (int32_t i = 0; i < docSource->numTracks(); ++i) {
        // A track without a component gets a default MixerComponent, so component i still belongs
        // to track i.
        mixer->addComponent(docSource->mixerComponentOfTrackNumber(i).value_or(MixerComponent()));
    }
    mixer->setSource(mixerInput);

    auto buffered = BufferedSource::initWithSource(mixer, 2, kBufferFrames);
    if (!buffered) return false;
    // The cue in output frames: 2 s at 44100 Hz played at 48000 Hz gives llround(88200 × 1.088…) =
    // 96000.
    buffered->setMark(nearest(cue * rateIn * scale));
    buffered->setStart(nearest(static_cast<double>(docSource->start()) * scale));
    buffered->setEnd(nearest(static_cast<double>(docSource->end()) * scale));

    // mDocSource is kept so that setLoops can change looping while the chain plays.
    mBufferedSource = buffered;
    setSource(buffered);
    mDocSource = docSource;
    return play();
}

void AudioPlayFromFile::setLoops(bool loop)
{
    if (mDocSource) mDocSource->setLooping(loop);
}

double AudioPlayFromFile::cueTime() const
{
    if (!mBufferedSource || !(mOutputSampleRate > 0.0)) return 0.0;
    // mark() counts output frames, so 96000 / 48000 gives a cue time of 2 s.
    return static_cast<double>(mBufferedSource->mark()) / mOutputSampleRate;
}

void AudioPlayFromFile::willStop()
{
    // Ends the reader thread; the source itself is released with the player, on
    // the main thread, never in the cycle.
    if (mBufferedSource) mBufferedSource->stop();
}

} // namespace aurovel
