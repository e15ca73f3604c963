/*
 * Implements the effect base: settings held as a copy-on-write snapshot, presets, the
 * block-by-block run that writes clips and commits them, and the live preview chain. Every setter
 * copies the current ParameterValues, checks into the copy and stores it only when all checks
 * pass, so a refused input leaves the old snapshot in place. A run goes beginRun,
 * processingWillBegin, then requestDataWithNumFrames per block into a ClipWriter, whose background
 * job writes 65536-frame batches while the next blocks are computed; flush comes before
 * commitClips. A preview puts this effect behind a PreviewGate in a pull chain, and stopPreview
 * closes that gate before tearing anything else down.
 */
#include "filters/Filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "transport/AudioPlayFromSource.h"
#include "datasource/AudioMixer.h"
#include "datasource/BufferedSource.h"
#include "datasource/DocumentSource.h"
#include "datasource/FilterSource.h"
#include "datasource/SampleRateConverter.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "filters/FilterController.h"
#include "filters/PresetLayout.h"
#include "filters/PreviewGate.h"
#include "foundation/BackgroundJob.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"
#include "foundation/OutOfMemory.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

void FilterDeleter::operator()(Filter* filter) const
{
    if (!filter) return;
    // The preview is stopped first, so its worker has left the effect before the delete; a null
    // pointer is ignored.
    filter->stopPreview();
    delete filter;
}

Filter::Filter(const FilterDescription& description, const std::string& name) : mDescription(description)
{
    setName(name);
    auto values = std::make_shared<ParameterValues>();
    const Defaults& defaults = Defaults::standard();
    // Each declaration adds exactly one value, in declaration order, so index i of the snapshot
    // matches parameters[i]; a stored setting replaces the built-in value only when readDefault
    // reports success.
    for (const ParameterDeclaration& p : mDescription.parameters) {
        ParameterValue value = p.builtInValue();
        ParameterValue stored;
        if (p.readDefault(defaults, stored)) value = stored;
        values->push_back(std::move(value));
    }
    mValues.store(std::move(values));
}

Filter::~Filter()
{
    stopPreview();
    // The buffered source's destructor ends its worker; the gate is shut already,
    // so the worker cannot reach this effect any more.
    mBufferedSource.reset();
}

void Filter::setName(const std::string& name)
{
    // Example: "Amplify..." is 10 characters and keeps its first 7, "Amplify"; "..." alone is 3
    // characters, fails size() > 3 and is kept whole.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "...") == 0) {
        mName = name.substr(0, name.size() - 3);
    } else {
        mName = name;
    }
}

void Filter::setSource(std::shared_ptr<DocumentSource> source)
{
    mSource = std::move(source);
}

// --- Parameters -------------------------------------------------------------------

ParameterValue Filter::parameterValue(int index) const
{
    const auto values = parameterValues();
    // An index outside the snapshot, including the negative one parameterIndex gives for an
    // unknown name, answers a default-constructed value.
    if (index < 0 || static_cast<size_t>(index) >= values->size()) return {};
    return (*values)[static_cast<size_t>(index)];
}

ParameterValue Filter::parameterValue(const std::string& nameOrKey) const
{
    return parameterValue(mDescription.parameterIndex(nameOrKey));
}

bool Filter::setParameterValue(int index, const ParameterValue& value, std::string* error)
{
    if (index < 0 || static_cast<size_t>(index) >= mDescription.parameters.size()) {
        if (error) *error = className() + " has no such parameter";
        return false;
    }
    ParameterValue accepted;
    // accept() puts the value it takes into `accepted`; on refusal this returns before any copy is
    // made, so the stored snapshot is untouched.
    if (!mDescription.parameters[static_cast<size_t>(index)].accept(value, accepted, error)) return false;
    // Copy-on-write: a worker still holding the old snapshot keeps a complete, unchanged set, and
    // sees the new one only at its next parameterValues() call.
    auto values = std::make_shared<ParameterValues>(*parameterValues());
    (*values)[static_cast<size_t>(index)] = std::move(accepted);
    mValues.store(std::move(values));
    return true;
}

bool Filter::setParameterValue(const std::string& nameOrKey, const ParameterValue& value, std::string* error)
{
    const int index = mDescription.parameterIndex(nameOrKey);
    if (index < 0) {
        if (error) *error = className() + " has no parameter \"" + nameOrKey + "\"";
        return false;
    }
    return setParameterValue(index, value, error);
}

bool Filter::setParameters(const ParameterDictionary& arguments, std::string* error)
{
    // All arguments are checked into one private copy; returning false at the first refusal drops
    // the copy, which makes the call all or nothing.
    auto values = std::make_shared<ParameterValues>(*parameterValues());
    for (size_t i = 0; i < mDescription.parameters.size(); ++i) {
        const ParameterDeclaration& p = mDescription.parameters[i];
        // Parameters without a script key keep their current value.
        if (p.scriptKey.empty()) continue;
        const auto it = arguments.find(p.scriptKey);
        // An absent key resets the parameter to its script default, not to its current or stored
        // value.
        if (it == arguments.end()) {
            (*values)[i] = p.scriptDefaultValue();
        } else if (!p.accept(it->second, (*values)[i], error)) {
            return false;
        }
    }
    mValues.store(std::move(values));
    return true;
}

void Filter::saveDefaults()
{
    Defaults& defaults = Defaults::standard();
    const auto values = parameterValues();
    for (size_t i = 0; i < mDescription.parameters.size(); ++i) {
        // The values come from one snapshot, so the stored settings form a consistent set even if
        // a setter runs meanwhile.
        mDescription.parameters[i].writeDefault(defaults, (*values)[i]);
    }
}

// --- Presets ----------------------------------------------------------------------

std::string Filter::presetFolderName() const
{
    // An effect that names a preset folder but has no layout reports no folder.
    return mDescription.presetLayout ? mDescription.presetFolder : std::string();
}

std::optional<std::vector<uint8_t>> Filter::presetData() const
{
    if (!mDescription.presetLayout) return std::nullopt;
    const auto values = parameterValues();
    // The layout asks for values by key; a key no parameter has answers an empty ParameterValue.
    return mDescription.presetLayout->encode([&](const std::string& key) {
        const int index = mDescription.parameterIndex(key);
        return index >= 0 ? (*values)[static_cast<size_t>(index)] : ParameterValue();
    });
}

bool Filter::loadPresetData(const std::vector<uint8_t>& data, std::string* error)
{
    const PresetLayout* layout = mDescription.presetLayout;
    if (!layout) {
        if (error) *error = className() + " keeps no presets";
        return false;
    }
    std::string reason;
    // Every refusal goes through here: it logs the layout's fixed message, if there is one, and
    // hands the reason to the caller.
    const auto refuse = [&] {
        if (!layout->invalidMessage.empty()) Log::write(layout->invalidMessage);
        if (error) *error = reason;
        return false;
    };

    std::vector<PresetEntry> entries;
    if (!layout->decode(data, entries, &reason)) return refuse();

    // Entries are applied to a copy, and only the parameters an entry touched are checked again
    // below.
    auto values = std::make_shared<ParameterValues>(*parameterValues());
    std::vector<bool> changed(values->size(), false);
    for (const PresetEntry& entry : entries) {
        const int index = mDescription.parameterIndex(entry.defaultsKey);
        // Entries for keys this effect does not declare are skipped.
        if (index < 0) continue;
        ParameterValue& value = (*values)[static_cast<size_t>(index)];
        // A listIndex entry sets one element of a list parameter, growing the list with zeros when
        // needed: a 4-element list given listIndex 5 becomes 6 long, element 4 is 0 and element 5
        // takes the entry's number.
        if (entry.listIndex >= 0) {
            std::vector<double> list = value.list();
            if (list.size() <= static_cast<size_t>(entry.listIndex)) list.resize(static_cast<size_t>(entry.listIndex) + 1, 0.0);
            list[static_cast<size_t>(entry.listIndex)] = entry.value.number();
            value = ParameterValue(std::move(list));
        } else {
            value = entry.value;
        }
        changed[static_cast<size_t>(index)] = true;
    }
    for (size_t i = 0; i < values->size(); ++i) {
        if (!changed[i]) continue;
        std::string why;
        // accept() checks each touched value in place; one value out of range refuses the whole
        // preset, and the copy is dropped.
        if (!mDescription.parameters[i].accept((*values)[i], (*values)[i], &why)) {
            reason = "the preset file holds a value out of range: " + why;
            return refuse();
        }
    }
    mValues.store(std::move(values));
    return true;
}

// --- Processing -------------------------------------------------------------------

double Filter::sampleRate() const
{
    // Without a source the rate, frame count and track count are all 0.
    return mSource ? mSource->sampleRate() : 0.0;
}

int64_t Filter::numFrames() const
{
    return mSource ? mSource->selectionNumFrames() : 0;
}

int32_t Filter::numTracks() const
{
    return mSource ? mSource->numTracks() : 0;
}

void Filter::processingWillBegin()
{
    // Rewinds the source to the selection's first frame, so each run or preview reads the
    // selection from its start.
    if (mSource) mSource->setMark(mSource->selectionStartOffset());
}

TrackData* Filter::requestDataWithNumFrames(int32_t numFrames)
{
    return mSource ? mSource->requestDataWithNumFrames(numFrames) : nullptr;
}

bool Filter::makeClips(int32_t count, ClipArray& clips, std::string* error)
{
    // Clips made before a failure are dropped, so the caller never gets a partial set.
    clips.clear();
    for (int32_t i = 0; i < count; ++i) {
        std::string why;
        auto clip = MutableAudioClip::clipWithSampleRate(sampleRate(), &why);
        if (!clip) {
            if (error) *error = "cannot make a temporary sample file: " + why;
            clips.clear();
            return false;
        }
        clips.push_back(std::move(clip));
    }
    return true;
}

// One pending and one writing buffer per clip; mClips is only a reference, so the clip array must
// outlive the writer, which performWithController arranges by declaring `clips` before `writer`.
Filter::ClipWriter::ClipWriter(const ClipArray& clips)
    : mClips(clips), mPending(clips.size()), mWriting(clips.size()), mWriter(std::make_unique<BackgroundJob>())
{
}

Filter::ClipWriter::~ClipWriter() = default;

bool Filter::ClipWriter::append(const TrackData* block, int32_t numFrames, std::string* error)
{
    // The frame count taken is the longest track, capped by numFrames (a negative count counts as
    // 0); a null block adds nothing.
    size_t frames = 0;
    if (block) {
        for (const auto& buffer : *block) frames = std::max(frames, buffer.size());
    }
    frames = std::min(frames, static_cast<size_t>(std::max(numFrames, 0)));
    if (frames == 0) return true;
    // Every pending buffer grows by the same count, which keeps all tracks aligned frame for
    // frame.
    for (size_t i = 0; i < mPending.size(); ++i) {
        std::vector<float>& pending = mPending[i];
        const size_t before = pending.size();
        pending.resize(before + frames, 0.0f);   // a missing or short track is padded with silence
        if (block && i < block->size()) {
            const std::vector<float>& samples = (*block)[i];
            std::copy_n(samples.begin(), std::min(frames, samples.size()), pending.begin() + static_cast<std::ptrdiff_t>(before));
        }
    }
    // Blocks only gather until track 0 holds kWriteFrames frames: with 4096-frame blocks the 16th
    // append reaches 65536 and hands the batch off.
    return mPending.empty() || mPending[0].size() < kWriteFrames || handOff(error);
}

bool Filter::ClipWriter::flush(std::string* error)
{
    // Hands off whatever is left short of a full batch, then waits for the last job; a false
    // wait() is reported as a write failure.
    if (!mPending.empty() && !mPending[0].empty() && !handOff(error)) return false;
    return mWriter->wait() || failed(error);
}

bool Filter::ClipWriter::handOff(std::string* error)
{
    // The batch before is written once wait() returns: its buffers take the next
    // blocks, keeping their capacity.
    if (!mWriter->wait()) return failed(error);
    // After the swap the job works on mWriting alone while the main thread fills mPending, so the
    // two threads never share a buffer.
    std::swap(mPending, mWriting);
    for (auto& pending : mPending) pending.clear();
    // If the job cannot be started, the run fails with the stored or the generic message.
    return mWriter->start([this] { return writeBatch(); }) || failed(error);
}

bool Filter::ClipWriter::writeBatch()
{
    // Runs on the writer's thread; mError is read only through failed(), after wait() has
    // returned.
    for (size_t i = 0; i < mWriting.size(); ++i) {
        if (mWriting[i].empty()) continue;
        // Stops at the first clip that cannot take its samples and keeps that clip's own message.
        if (!mClips[i]->appendData(mWriting[i].data(), mWriting[i].size())) {
            mError = "cannot write a temporary sample file: " + mClips[i]->errorMessage();
            return false;
        }
    }
    return true;
}

bool Filter::ClipWriter::failed(std::string* error) const
{
    // The generic message covers failures that left no text, such as a job that could not be
    // started.
    if (error) *error = mError.empty() ? "cannot write a temporary sample file" : mError;
    return false;
}

std::unique_ptr<ProgressSheet> Filter::beginProgress(FilterController& controller) const
{
    std::unique_ptr<ProgressSheet> sheet = controller.makeProgressSheet();
    // Without a sheet from the controller, a plain ProgressSheet keeps the run's progress and
    // cancel calls working.
    if (!sheet) sheet = std::make_unique<ProgressSheet>();
    if (!mName.empty()) sheet->setTitle(mName);
    return sheet;
}

void Filter::commitClips(FilterController& controller, const ClipArray& clips, int64_t offset, int64_t length)
{
    SoundDocument* document = controller.document();
    if (!document || !mSource) return;
    // Every clip is finalized before any replacement, and the Group object keeps all replacements
    // inside one undo step until it goes out of scope at the end of this method.
    for (const auto& clip : clips) clip->finalize();
    UndoManager::Group group(document->undoManager(), controller.actionNameForFilter(mName));
    for (size_t i = 0; i < clips.size(); ++i) {
        // Computed in 64 bits so firstTrack() + i cannot overflow; a track number beyond int32 is
        // skipped, not narrowed.
        const int64_t track = static_cast<int64_t>(mSource->firstTrack()) + static_cast<int64_t>(i);
        if (track < 0 || track > INT32_MAX) continue;
        document->replaceDataAtOffset(offset, length, static_cast<int32_t>(track), clips[i]);
    }
}

std::optional<Filter::Outcome> Filter::beginRun(FilterController& controller, ClipArray& clips, std::string* error)
{
    if (!mSource || !controller.document()) {
        if (error) *error = "the effect has nothing to read";
        return Outcome::Failed;
    }
    // With the preview stopped, its worker no longer pulls this effect while the run does.
    stopPreview();
    // An empty selection or a source with no tracks returns before any clip is made.
    if (numFrames() <= 0 || numTracks() <= 0) return Outcome::Empty;
    if (!makeClips(numTracks(), clips, error)) return Outcome::Failed;
    return std::nullopt;
}

Filter::Outcome Filter::performWithController(FilterController& controller, std::string* error)
{
    ClipArray clips;
    if (const auto early = beginRun(controller, clips, error)) return *early;
    const int64_t total = numFrames();
    std::unique_ptr<ProgressSheet> sheet = beginProgress(controller);

    processingWillBegin();
    ClipWriter writer(clips);
    int64_t remain = total;
    int64_t done = 0;
    bool cancelled = false;
    while (remain > 0) {
        // Blocks are at most mMaxBufferLength frames: a 10000-frame selection with 4096-frame
        // blocks runs as 4096, 4096 and 1808.
        const auto n = static_cast<int32_t>(std::min<int64_t>(remain, mMaxBufferLength));
        if (!writer.append(requestDataWithNumFrames(n), n, error)) {
            // A write failure ends the run here; the writer's destructor waits for any batch in
            // flight.
            sheet->close();
            return Outcome::Failed;
        }
        remain -= n;
        done += n;
        sheet->setProgressValue(static_cast<double>(done) / static_cast<double>(total));
        // Cancel is checked once per block, after that block has been appended and its progress
        // shown.
        if (sheet->isCancelled()) {
            cancelled = true;
            break;
        }
    }
    sheet->close();
    // A cancelled run leaves the document as it was; the clips and their
    // temporary files go away with `clips`.
    if (cancelled) return Outcome::Cancelled;
    // Only a completed run flushes, so the document is changed only after every block has been
    // written to the clips.
    if (!writer.flush(error)) return Outcome::Failed;

    const int64_t start = mSource->selectionStartOffset();
    const double rate = controller.sampleRate();
    if (rate > 0.0) {
        // The selection is set in seconds at the controller's rate: start 44100 and 22050 frames
        // at 44100 Hz give 1.0 to 1.5 s; a rate that is not positive leaves it alone.
        controller.setSelectionStart(static_cast<double>(start) / rate, static_cast<double>(start + total) / rate);
    }
    // The length replaced is the source's selection length, read again after the run.
    commitClips(controller, clips, start, mSource->selectionNumFrames());
    return Outcome::Applied;
}

Filter::Outcome Filter::run(FilterController& controller, std::string* error)
{
    // Only std::bad_alloc becomes Failed; any other exception passes to the caller.
    try {
        return performWithController(controller, error);
    } catch (const std::bad_alloc&) {
        if (error) *error = notEnoughMemoryTo("run the effect");
        return Outcome::Failed;
    }
}

// --- Preview ----------------------------------------------------------------------

uint32_t Filter::previewReadAhead(double outputSampleRate, uint32_t blockLength)
{
    // What the preview holds ahead of the device is how late a change of a
    // setting is heard: about 70 ms, and never less than 2048 frames, which keeps
    // a slow effect from running dry.
    const double frames = std::isfinite(outputSampleRate) ? outputSampleRate * kPreviewReadAheadSeconds : 0.0;
    // Example: at 48000 Hz with 4096-frame blocks, 3360 frames lies between 2048 and 16384 and is
    // kept; at 22050 Hz, 1543.5 rounds to 1544 and is raised to 2048; with 256-frame blocks the
    // cap of 1024 also lowers the floor, so the answer is 1024.
    const double most = 4.0 * std::max<uint32_t>(blockLength, 1);
    return static_cast<uint32_t>(std::clamp(std::round(frames), std::min(2048.0, most), most));
}

std::shared_ptr<BufferedSource> Filter::preview(double outputSampleRate)
{
    // A second preview, a missing source or an unusable rate returns null before any state
    // changes.
    if (mPreviewing || !mSource || !std::isfinite(outputSampleRate) || outputSampleRate <= 0.0) return nullptr;
    uint32_t blockLength = mMaxBufferLength;
    // A zero block length would make the read-ahead cap 4 frames, so the standard block length is
    // used instead.
    if (blockLength == 0) {
        Log::write("-[Filter preview:] maxBufferLength == 0");
        blockLength = kMaxBufferLength;
    }
    try {
        // The running state is reset before the worker can pull; a memory failure here returns
        // null with a log line and nothing built.
        processingWillBegin();
    } catch (const std::bad_alloc&) {
        Log::format("-[Filter preview:] %s", notEnoughMemoryTo("preview " + name()).c_str());
        return nullptr;
    }

    // The gate is the worker's only path to this effect, so closing it cuts the chain at the
    // effect.
    auto gate = std::make_shared<PreviewGate>(this);
    std::shared_ptr<DataSource> chain = std::make_shared<FilterSource>(gate);
    const double rate = sampleRate();
    const int32_t tracks = numTracks();
    // The converter goes in only when the document's rate and the device's rate differ.
    if (rate != outputSampleRate) {
        auto converter = std::make_shared<SampleRateConverter>(rate, outputSampleRate, tracks);
        converter->setSource(chain);
        chain = converter;
    }
    auto mixer = std::make_shared<AudioMixer>();
    // One mixer component per track, in track order; a track the source gives no component for
    // gets a default one.
    for (int32_t i = 0; i < tracks; ++i) mixer->addComponent(mSource->mixerComponentOfTrackNumber(i).value_or(MixerComponent()));
    mixer->setSource(chain);

    auto buffered = BufferedSource::initWithSource(mixer, 2, previewReadAhead(outputSampleRate, blockLength));
    if (!buffered) {
        // The gate is closed on failure, so the chain being dropped cannot reach the effect.
        gate->close();
        return nullptr;
    }
    // Mark, start and end come from the source's range, so the preview plays the selection once
    // from its start.
    buffered->setMark(mSource->start());
    buffered->setStart(mSource->start());
    buffered->setEnd(mSource->end());
    // Replacing the buffered source stops the previous one; mPreviewing is set last, only once the
    // whole chain exists.
    setBufferedSource(buffered);
    mPreviewGate = std::move(gate);
    mPreviewing = true;
    return buffered;
}

bool Filter::startPreview(std::shared_ptr<AudioDevice> device)
{
    if (mPreviewing) {
        Log::write("-[Filter preview:] a preview is already playing");
        return false;
    }
    if (!device) device = AudioHardware::defaultHardware().outputDevice();
    if (!device) {
        Log::write("-[Filter preview:] no output device");
        return false;
    }
    const double rate = device->nominalSampleRate(AudioDevice::kOutputSide);
    if (!std::isfinite(rate) || rate <= 0.0) {
        Log::write("-[Filter preview:] the output device gives no sample rate");
        return false;
    }
    std::shared_ptr<BufferedSource> buffered = preview(rate);
    if (!buffered) {
        Log::write("-[Filter preview:] the preview chain could not be built");
        return false;
    }
    auto player = std::make_shared<AudioPlayFromSource>(buffered, device);
    const Defaults& defaults = Defaults::standard();
    if (defaults.objectExists("playbackVolume")) {
        // A stored level that is not a number plays at full volume; a huge one is capped.
        const double decibels = defaults.doubleForKey("playbackVolume");
        if (std::isfinite(decibels)) player->setVolumeDecibels(std::min(decibels, 24.0));
    }
    mPlayer = player;
    // The observer is registered before play(), so a stop posted at any point after starting ends
    // the preview through stopPreview().
    mPlayerObserver = NotificationCenter::defaultCenter().addObserver(this, "playbackDidStop", player.get(),
                                                                      [this](const Notification&) { stopPreview(); });
    if (!player->play()) {
        Log::write("-[Filter preview:] the player could not start");
        // A failed start tears down the gate, buffered source, observer and player set up above.
        stopPreview();
        return false;
    }
    return true;
}

void Filter::stopPreview()
{
    // Each step checks its own member, so a second call, or a call without a preview, does nothing
    // more.
    mPreviewing = false;
    if (mPreviewGate) {
        mPreviewGate->close();   // waits for a pull in progress
        mPreviewGate.reset();
    }
    if (mBufferedSource) mBufferedSource->stop();
    // The observer is removed before the player stops, so the "playbackDidStop" that stop() posts
    // does not call back into this effect through it.
    if (mPlayerObserver != 0) {
        NotificationCenter::defaultCenter().removeObserverToken(mPlayerObserver);
        mPlayerObserver = 0;
    }
    if (mPlayer) {
        // Let go first: stop() posts "playbackDidStop", whose observers may call in here.
        std::shared_ptr<AudioPlayFromSource> player = std::move(mPlayer);
        mPlayer.reset();
        player->stop();
    }
}

void Filter::setBufferedSource(std::shared_ptr<BufferedSource> source)
{
    // Only a different source is stopped; passing in the current one keeps it running.
    if (mBufferedSource && mBufferedSource != source) mBufferedSource->stop();
    mBufferedSource = std::move(source);
}

double Filter::factorWithDecibels(double decibels)
{
    // Example: -6 dB gives about 0.501, 20 dB gives 10, and 0 dB gives 1.
    return std::pow(10.0, decibels / 20.0);
}

float Filter::blackmanWindowAtPosition(float x)
{
    const double p = static_cast<double>(x);
    // Example: x = 0 gives 0.42 - 0.5 + 0.08 = 0, and x = 0.5 gives 0.42 + 0.5 + 0.08 = 1.
    return static_cast<float>(0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * p) + 0.08 * std::cos(4.0 * std::numbers::pi * p));
}

} // namespace aurovel
