#pragma once
// The base of every effect. An effect is a pull source over a DocumentSource
// (the selection): requestDataWithNumFrames() answers the processed audio of the
// next block. performWithController() runs it over the whole selection, block by
// block with progress and cancel, writes the result to one new clip per track and
// puts the clips into the document as one undo step named after the effect.
//
// Settings: the effect's parameters are declared once in its FilterDescription.
// Their current values form one immutable snapshot, replaced whole on every
// change, so that a preview worker pulling the effect always sees a consistent
// set: effects take parameterValues() once per block and derive what they need
// from that snapshot. Values are checked against their declarations on every way
// in (scripts, stored settings, presets, dialogs); a refused value changes nothing.
//
// Threads: everything runs on the main thread except, during a preview, the
// effect's requestDataWithNumFrames() (and what it reaches), which the preview's
// worker calls through a PreviewGate. stopPreview() waits until the worker has
// left the effect. Stop the preview before destroying an effect (FilterPointer,
// what the catalogue hands out, does so itself).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datasource/FilterProcessor.h"
#include "filters/FilterDescription.h"
#include "filters/PresetTarget.h"
#include "foundation/SharedSnapshot.h"

namespace aurovel {

class AudioDevice;
class AudioPlayFromSource;
class BackgroundJob;
class BufferedSource;
class DocumentSource;
class FilterController;
class MutableAudioClip;
class PreviewGate;
class ProgressSheet;

class Filter : public FilterProcessor, public PresetTarget {
public:
    enum class Outcome {
        Applied,     // the document holds the result, as one undo step
        Empty,       // nothing selected (or no tracks): nothing done
        Cancelled,   // stopped from the progress display: the document is unchanged
        Failed,      // no source, or a temporary file could not be written: unchanged
    };

    // Frames per block of a run.
    static constexpr uint32_t kMaxBufferLength = 4096;

    // Starts from the declared built-in values, then takes each stored setting
    // (Defaults::standard()) that exists and is acceptable. `name` is the title of
    // the command that made the effect ("Amplify..." becomes "Amplify"); scripts
    // pass an empty name.
    Filter(const FilterDescription& description, const std::string& name);
    ~Filter() override;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    const FilterDescription& description() const { return mDescription; }
    const std::string& className() const { return mDescription.className; }
    bool hasOptionsDialog() const { return mDescription.hasOptionsDialog(); }

    // Keeps `name` without a trailing "..." (when longer than the dots alone).
    void setName(const std::string& name);
    const std::string& name() const { return mName; }

    virtual void setSource(std::shared_ptr<DocumentSource> source);
    const std::shared_ptr<DocumentSource>& source() const { return mSource; }

    // --- Parameters -------------------------------------------------------------
    const ParameterDeclarations& parameterDeclarations() const { return mDescription.parameters; }
    // The current values, one per declaration (never null). Any thread.
    std::shared_ptr<const ParameterValues> parameterValues() const { return mValues.load(); }
    ParameterValue parameterValue(int index) const;
    ParameterValue parameterValue(const std::string& nameOrKey) const;
    // Checks and sets one value (a dialog control); false with a reason, nothing changed.
    bool setParameterValue(int index, const ParameterValue& value, std::string* error = nullptr);
    bool setParameterValue(const std::string& nameOrKey, const ParameterValue& value, std::string* error = nullptr);
    // A script command's arguments: every parameter with a script key takes the
    // argument of that key, or its script default when the key is absent (not the
    // stored setting). Keys the effect does not know are left alone (the dictionary
    // carries the command's other arguments). All or nothing: one refused value
    // refuses the whole call with a reason and changes nothing.
    virtual bool setParameters(const ParameterDictionary& arguments, std::string* error = nullptr);
    // Stores every parameter that has a user-default key.
    virtual void saveDefaults();

    // --- Presets (the effect's description names the folder and the layout) -------
    std::string presetFolderName() const override;
    std::optional<std::vector<uint8_t>> presetData() const override;
    // Refused, settings kept, when the file is not in the effect's layout, is too
    // short, holds non-finite values or values outside the parameters' ranges; the
    // effect's fixed log line (if it has one) is written then.
    bool loadPresetData(const std::vector<uint8_t>& data, std::string* error = nullptr) override;

    // --- Processing -------------------------------------------------------------
    double sampleRate() const;            // the source's
    virtual int64_t numFrames() const;    // frames a run delivers: the selection's
    int32_t numTracks() const;            // the source's
    uint32_t maxBufferLength() const { return mMaxBufferLength; }

    // Called once before the first block of a run and before every preview.
    // Base: moves the source's mark to the start of the selection. Effects reset
    // their running state here (and call the base).
    virtual void processingWillBegin();
    // Base: the source's answer unchanged.
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;
    // Runs the effect over the selection and puts the result into the document.
    // A cancelled or failed run changes nothing; `error` tells why it failed.
    virtual Outcome performWithController(FilterController& controller, std::string* error = nullptr);
    // performWithController(), where running out of memory (a long delay line at
    // a high rate) fails the run with "there is not enough memory to run the effect"
    // and changes nothing. What the command line, scripts and the editor call.
    Outcome run(FilterController& controller, std::string* error = nullptr);

    // --- Preview ----------------------------------------------------------------
    // Builds the preview chain: this effect (through a PreviewGate) <- filter source
    // <- sample-rate converter (when the rates differ) <- mixer (the selection's
    // pan and volume) <- buffered source of 2 tracks and 4 x maxBufferLength frames,
    // its mark and start at the selection's start and its end at the selection's
    // end. The player of the output device consumes the answer. Null when a
    // preview is already running, without a source, or for a rate that is not
    // finite and positive.
    std::shared_ptr<BufferedSource> preview(double outputSampleRate);
    // The frames the preview reads ahead at an output rate: about 70 ms (at least
    // 2048 frames, at most four blocks of the effect), so a change of a setting is
    // heard within that time.
    static constexpr double kPreviewReadAheadSeconds = 0.07;
    static uint32_t previewReadAhead(double outputSampleRate, uint32_t blockLength = kMaxBufferLength);
    // Plays preview() on `device` (null: the output device of
    // AudioHardware::defaultHardware()) at the device's nominal rate, at the
    // "playbackVolume" setting (dB) when it exists. The preview plays the selection
    // once and ends by itself when the player posts "playbackDidStop", or with
    // stopPreview(). False (logged) when a preview is already running, there is no
    // output device or it gives no rate, or the chain cannot be built. Main thread.
    bool startPreview(std::shared_ptr<AudioDevice> device = nullptr);
    // Waits until the worker has left the effect, then stops the buffered source
    // and the player. Harmless without a preview. Main thread.
    void stopPreview();
    bool isPreviewing() const { return mPreviewing; }
    // The player of the preview started by startPreview(), until it stops.
    const std::shared_ptr<AudioPlayFromSource>& previewPlayer() const { return mPlayer; }
    // The last preview's buffered source, kept (stopped) until the next preview.
    const std::shared_ptr<BufferedSource>& bufferedSource() const { return mBufferedSource; }
    void setBufferedSource(std::shared_ptr<BufferedSource> source);

    // 10^(dB / 20).
    static double factorWithDecibels(double decibels);
    // 0.42 - 0.5 cos(2 pi x) + 0.08 cos(4 pi x), x from 0 to 1, computed in double.
    static float blackmanWindowAtPosition(float x);

protected:
    using ClipArray = std::vector<std::shared_ptr<MutableAudioClip>>;

    // Pieces of a run, for effects that replace performWithController().
    // One new clip per track at the effect's rate.
    bool makeClips(int32_t count, ClipArray& clips, std::string* error);
    // The start every run shares: refuses an effect with no source or document,
    // stops a preview, answers Empty for nothing to do and makes one clip per
    // track. nullopt: go on with `clips`.
    std::optional<Outcome> beginRun(FilterController& controller, ClipArray& clips, std::string* error);
    // Writes the blocks of a run to the clips: track i of each block goes to
    // clip i, the same number of frames to every clip (the longest track of the
    // block, at most `numFrames`), a missing or short track padded with silence.
    // Blocks are gathered and handed to the clips kWriteFrames frames at a time
    // (a 4096-frame block is too small a write to be worth a system call), and
    // written on a thread of their own while the effect computes the next ones,
    // so flush() before commitClips(). False when a temporary file cannot be
    // written.
    class ClipWriter {
    public:
        static constexpr size_t kWriteFrames = 65536;
        explicit ClipWriter(const ClipArray& clips);
        ~ClipWriter();   // waits for the batch being written
        bool append(const TrackData* block, int32_t numFrames, std::string* error);
        bool flush(std::string* error);

    private:
        // Starts writing what is pending once the batch before is written.
        bool handOff(std::string* error);
        bool writeBatch();
        bool failed(std::string* error) const;

        const ClipArray& mClips;
        std::vector<std::vector<float>> mPending;   // gathered here
        std::vector<std::vector<float>> mWriting;   // being written by mWriter
        std::string mError;                         // set by mWriter's job
        std::unique_ptr<BackgroundJob> mWriter;
    };
    // A progress display from the controller, titled with the effect's name.
    std::unique_ptr<ProgressSheet> beginProgress(FilterController& controller) const;
    // Replaces [offset, offset + length) of track firstTrack + i by clip i for every
    // clip, inside one undo group named by the controller.
    void commitClips(FilterController& controller, const ClipArray& clips, int64_t offset, int64_t length);

private:
    const FilterDescription& mDescription;
    std::string mName;
    std::shared_ptr<DocumentSource> mSource;
    SharedSnapshot<const ParameterValues> mValues;
    uint32_t mMaxBufferLength = kMaxBufferLength;

    std::shared_ptr<PreviewGate> mPreviewGate;
    std::shared_ptr<BufferedSource> mBufferedSource;
    std::shared_ptr<AudioPlayFromSource> mPlayer;
    uint64_t mPlayerObserver = 0;   // "playbackDidStop" from mPlayer
    bool mPreviewing = false;
};

} // namespace aurovel
