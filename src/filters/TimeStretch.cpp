/*
 * Implements the stretch-and-pitch base on a TimeStretcher engine in two ways. For a preview,
 * processingWillBegin creates an engine kept in Live, and each pull feeds it source blocks until
 * it has enough output or the source ends, then returns what is ready over a zeroed answer. A run,
 * performWithController, creates a second engine, passes over the selection twice from its start
 * (study, then process), drains the output into clips, pads it to numFrames(), then commits the
 * clips and moves the selection over the new audio.
 */
#include "filters/TimeStretch.h"

#include <algorithm>
#include <cmath>

#include "datasource/DocumentSource.h"
#include "filters/FilterController.h"
#include "foundation/ProgressSheet.h"
#include "platform/rubberband/TimeStretcher.h"

namespace aurovel {

namespace {

// Pointers to each track of a block for the engine, padded to `frames` with silence.
std::vector<const float*> channelPointers(TrackData& block, size_t channels, size_t frames)
{
    // Resizes the block in place to `channels` tracks of `frames` frames each, so missing tracks
    // and short blocks become zeros. The pointers point into the block and stay valid only while
    // it is unchanged.
    block.resize(channels);
    std::vector<const float*> pointers(channels);
    for (size_t c = 0; c < channels; ++c) {
        block[c].resize(frames, 0.0f);
        for (float& s : block[c]) {
            if (!std::isfinite(s)) s = 0.0f;   // the engine's spectra would carry a NaN everywhere
        }
        pointers[c] = block[c].data();
    }
    return pointers;
}

} // namespace

// The preview's per-run state. sourceDone is set once the end-of-input block has been fed, after
// which the source is never asked again.
struct TimeStretch::Live {
    std::unique_ptr<TimeStretcher> engine;
    bool sourceDone = false;
    std::vector<std::vector<float>> out;
};

TimeStretch::TimeStretch(const FilterDescription& description, const std::string& name) : Filter(description, name) {}

TimeStretch::~TimeStretch() = default;

int64_t TimeStretch::numFrames() const
{
    // For example, 44100 selection frames at ratio 1.5 give 66150. A NaN or non-positive product
    // yields 0, and products from 9e18 up are clamped to 9e18.
    const double n = std::round(static_cast<double>(Filter::numFrames()) * timeRatio());
    if (!(n > 0.0)) return 0;
    return n >= 9.0e18 ? static_cast<int64_t>(9.0e18) : static_cast<int64_t>(n);
}

void TimeStretch::processingWillBegin()
{
    Filter::processingWillBegin();
    // Drops any engine from an earlier preview. With no source or tracks, or if creation fails,
    // mLive stays null and each pull answers zeros.
    mLive.reset();
    if (!source() || numTracks() <= 0) return;
    // The options differ from the run's only in their first flag: false here, true there.
    auto engine = TimeStretcher::create(sampleRate(), numTracks(), {false, preservesFormants(), timeRatio(), pitchScale()});
    if (!engine) return;   // the preview plays silence
    engine->setMaxProcessSize(kBlockLength);
    mLive = std::make_unique<Live>();
    mLive->engine = std::move(engine);
}

TrackData* TimeStretch::requestDataWithNumFrames(int32_t numFrames)
{
    // Zero or negative requests get null. Every other request gets `numFrames` zeroed frames per
    // track, filled from the engine as far as it has output.
    if (numFrames <= 0) return nullptr;
    const auto n = static_cast<size_t>(numFrames);
    const auto channels = static_cast<size_t>(std::max(numTracks(), 0));
    mAnswer.resize(channels);
    for (auto& buffer : mAnswer) buffer.assign(n, 0.0f);
    if (!mLive) return &mAnswer;
    TimeStretcher& engine = *mLive->engine;
    // Settings changed during a preview take effect from the next block.
    if (engine.timeRatio() != timeRatio()) engine.setTimeRatio(timeRatio());
    if (engine.pitchScale() != pitchScale()) engine.setPitchScale(pitchScale());

    // Each feed asks for samplesRequired() frames clamped to 256..4096; for example, a requirement
    // of 20 feeds 256 frames.
    while (engine.available() < static_cast<int>(n) && !mLive->sourceDone) {
        const size_t wanted = std::clamp<size_t>(engine.samplesRequired(), 256, kBlockLength);
        TrackData* block = source()->requestDataWithNumFrames(static_cast<int32_t>(wanted));
        // An absent or empty block ends the input. One block of silence goes in with the final
        // flag so the engine releases its remaining output, and sourceDone stops further feeding.
        if (!block || block->empty() || block->front().empty()) {
            TrackData silence(channels, std::vector<float>(wanted, 0.0f));
            const auto pointers = channelPointers(silence, channels, wanted);
            engine.process(pointers.data(), wanted, true);
            mLive->sourceDone = true;
            break;
        }
        // The first track's length sets the frame count, and channelPointers pads or cuts the
        // other tracks to it.
        const size_t frames = block->front().size();
        const auto pointers = channelPointers(*block, channels, frames);
        engine.process(pointers.data(), frames, false);
    }
    const int available = engine.available();
    // At most `n` frames are retrieved; any shortfall remains as the zeros set above.
    if (available > 0) {
        std::vector<float*> pointers(channels);
        for (size_t c = 0; c < channels; ++c) pointers[c] = mAnswer[c].data();
        engine.retrieve(pointers.data(), std::min(n, static_cast<size_t>(available)));
    }
    return &mAnswer;
}

Filter::Outcome TimeStretch::performWithController(FilterController& controller, std::string* error)
{
    ClipArray clips;
    // beginRun can end the run before any engine exists, returning its outcome as is.
    if (const auto early = beginRun(controller, clips, error)) return *early;
    const std::shared_ptr<DocumentSource>& s = source();
    std::unique_ptr<TimeStretcher> stretcher =
        TimeStretcher::create(sampleRate(), numTracks(), {true, preservesFormants(), timeRatio(), pitchScale()}, error);
    if (!stretcher) return Outcome::Failed;
    TimeStretcher& engine = *stretcher;
    // Input is the selection's length; output is the exact length the clips must receive.
    const int64_t input = s->selectionNumFrames();
    const int64_t output = numFrames();
    const auto channels = static_cast<size_t>(numTracks());
    std::unique_ptr<ProgressSheet> sheet = beginProgress(controller);

    engine.setExpectedInputDuration(static_cast<size_t>(input));
    engine.setMaxProcessSize(kBlockLength);
    // Study: a fifth of the bar; processing the rest.
    const double work = static_cast<double>(input);
    // Maps frames done onto the bar: the study pass spans 0 to 0.2 and processing spans 0.2 to
    // 1.0. For example, halfway through processing gives 0.2 + 0.8 × 0.5 = 0.6. It returns false
    // once the sheet is cancelled.
    auto step = [&](int64_t done, double from, double span) {
        sheet->setProgressValue(from + span * static_cast<double>(done) / work);
        return !sheet->isCancelled();
    };
    // Each pass rewinds the source by setting its mark to the start, then reads blocks of up to
    // 4096 frames; for example, 10000 frames arrive as 4096, 4096 and 1808. The last block carries
    // the final flag (remain == 0), and an absent block counts as silence. afterBlock runs before
    // the progress step, and either one returning false stops the pass.
    auto pass = [&](bool study, auto&& afterBlock) {
        s->setMark(s->start());
        int64_t done = 0;
        for (int64_t remain = input; remain > 0;) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(remain, kBlockLength));
            TrackData* block = s->requestDataWithNumFrames(n);
            TrackData silence;
            if (!block) block = &silence;
            const auto pointers = channelPointers(*block, channels, static_cast<size_t>(n));
            remain -= n;
            done += n;
            if (study) engine.study(pointers.data(), static_cast<size_t>(n), remain == 0);
            else engine.process(pointers.data(), static_cast<size_t>(n), remain == 0);
            if (!afterBlock()) return false;
            if (!(study ? step(done, 0.0, 0.2) : step(done, 0.2, 0.8))) return false;
        }
        return true;
    };

    ClipWriter writer(clips);
    int64_t written = 0;
    TrackData out(channels);
    bool failed = false;
    // Hands what the engine has ready to the clips, never more than `output` frames.
    auto drain = [&]() {
        for (int available = engine.available(); available > 0; available = engine.available()) {
            const auto n = static_cast<size_t>(std::min(available, kBlockLength));
            std::vector<float*> pointers(channels);
            for (size_t c = 0; c < channels; ++c) {
                out[c].assign(n, 0.0f);
                pointers[c] = out[c].data();
            }
            const size_t got = engine.retrieve(pointers.data(), n);
            const auto keep = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(got), output - written));
            if (keep > 0) {
                if (!writer.append(&out, keep, error)) {
                    failed = true;
                    return false;
                }
                written += keep;
            }
            // Leaves the loop when the engine reports output but returns none, so the loop cannot
            // spin.
            if (got == 0) break;
        }
        return true;
    };

    // The study pass needs nothing after each block, while the processing pass drains after every
    // block. Because of the short-circuit, a cancelled study pass means the processing pass never
    // starts.
    if (!pass(true, [] { return true; }) || !pass(false, drain)) {
        sheet->close();
        return failed ? Outcome::Failed : Outcome::Cancelled;
    }
    // Collects output still held after the final block.
    drain();
    sheet->close();
    if (failed) return Outcome::Failed;
    // The engine's output falls short of the exact length by a few frames at most.
    TrackData silence(channels);
    // Pads with silence in blocks of up to 4096 frames until exactly `output` frames are written.
    while (written < output) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(output - written, kBlockLength));
        for (auto& buffer : silence) buffer.assign(static_cast<size_t>(n), 0.0f);
        if (!writer.append(&silence, n, error)) return Outcome::Failed;
        written += n;
    }
    if (!writer.flush(error)) return Outcome::Failed;

    // The new selection is in seconds at the document rate; for example, a start of 44100 and an
    // output of 66150 at 44100 Hz select 1.0 s to 2.5 s. With a rate of 0 the selection is left
    // alone.
    const int64_t start = s->selectionStartOffset();
    const double documentRate = controller.sampleRate();
    if (documentRate > 0.0) {
        controller.setSelectionStart(static_cast<double>(start) / documentRate,
                                     static_cast<double>(start + output) / documentRate);
    }
    // Replaces the `input` frames at `start` with the written clips.
    commitClips(controller, clips, start, input);
    return Outcome::Applied;
}

} // namespace aurovel
