#pragma once
// The in-memory model of one open sound: format, tracks of clips, markers and
// metadata. Every command reads audio through the data-access operations and
// changes it only through replaceDataAtOffset() and the track-list operations.
// Edits are copy-on-write: a new track array is installed and the old one becomes
// the undo state. Worker threads may read tracks() at any time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "values/MixerComponent.h"
#include "document/AudioClip.h"
#include "document/DocumentExtension.h"
#include "values/AudioMarker.h"
#include "document/AudioTrack.h"
#include "file/AssumedFormat.h"
#include "file/Metadata.h"
#include "foundation/UndoManager.h"
#include "values/AudioMarker.h"

namespace aurovel {

class AudioFile;
class DocumentWindowController;
class ProgressSheet;
class RenderWaveformWithFile;
class WaveCacheFile;
struct SoundSelection;

using MarkerList = std::vector<std::shared_ptr<AudioMarker>>;
using TrackArray = std::shared_ptr<const TrackList>;
using MarkerArray = std::shared_ptr<const MarkerList>;

class SoundDocument {
public:
    SoundDocument();   // stereo, 16-bit, 44100 Hz, 0 frames
    ~SoundDocument();
    SoundDocument(const SoundDocument&) = delete;
    SoundDocument& operator=(const SoundDocument&) = delete;

    // Format and derived properties.
    double sampleRate() const { return mSampleRate; }
    void setSampleRate(double rate);   // undoable relabelling; no resampling
    int32_t sampleSize() const { return mSampleSize; }
    void setSampleSize(int32_t bits) { mSampleSize = bits; }
    int64_t numFrames() const { return mNumFrames; }
    double totalTime() const;
    int64_t frameSize() const;
    int64_t fileSize() const;
    uint32_t countOfTracks() const;
    uint32_t numTracks() const { return countOfTracks(); }
    TrackArray tracks() const { return mTracks.load(); }

    const std::shared_ptr<AudioFile>& audioFile() const { return mAudioFile; }
    void setAudioFile(std::shared_ptr<AudioFile> file) { mAudioFile = std::move(file); }
    MetadataPtr metadata() const { return mMetadata; }
    void setMetadata(MetadataPtr metadata) { mMetadata = std::move(metadata); }
    double bitRate() const;
    void setBitRate(double bitsPerSecond);
    bool showOptionsWindowOnSave() const { return mShowOptionsWindowOnSave; }
    void setShowOptionsWindowOnSave(bool show) { mShowOptionsWindowOnSave = show; }

    // The document's own file (empty for a new document) and its type name.
    const std::string& fileName() const { return mFileName; }
    void setFileName(const std::string& path) { mFileName = path; }
    const std::string& fileType() const { return mFileType; }
    void setFileType(const std::string& type) { mFileType = type; }
    std::optional<std::string> folderContainingAudioFile() const;
    std::string displayName() const;
    std::string extensionlessName() const;

    UndoManager& undoManager() { return mUndoManager; }
    // True when the document differs from its file (or, when new, from empty).
    bool isDocumentEdited() const { return !mUndoManager.isAtSavedPoint(); }
    // Peaks: the document's close-view caches and, after opening a file, the
    // renderer that fills the clips' own caches. Null once stopCaches() ran.
    WaveCacheFile* cacheFile() const { return mCacheFile.get(); }
    RenderWaveformWithFile* renderer() const { return mRenderer.get(); }

    // Data access; buffers are new and owned by the caller.
    std::optional<std::vector<float>> sampleDataAtOffset(int64_t offset, int32_t numFrames, int32_t track) const;
    std::optional<std::vector<float>> interleavedDataAtOffset(int64_t offset, int32_t numFrames, int32_t firstTrack,
                                                              int32_t numTracks) const;
    std::vector<float> stereoDataAtOffset(int64_t offset, int32_t numFrames) const;
    std::optional<ClipList> clipsAtOffset(int64_t offset, int64_t length, int32_t track) const;
    bool getMin(double& min, double& max, bool& complete, double startTime, double endTime, int32_t track) const;

    // Edit primitive: replaces [offset, offset + length) of one track by the clips.
    // Markers follow track 0. One undo step (joins the caller's group, if any).
    void replaceDataAtOffset(int64_t offset, int64_t length, int32_t track, const ClipList& clips);
    void replaceDataAtOffset(int64_t offset, int64_t length, int32_t track, std::shared_ptr<AudioClip> clip);

    // Track list.
    void setTracks(TrackArray tracks);
    void setNumTracks(int32_t count);
    void insertInTracks(std::shared_ptr<AudioTrack> track, int32_t index);
    void insertInTracks(std::shared_ptr<AudioTrack> track);
    void removeFromTracksAtIndex(int32_t index);
    static double defaultPanForTrackIndex(int32_t index);
    // The pan and volume of a track for the mixer; none when the index is not below
    // the track count.
    std::optional<MixerComponent> mixerComponentOfTrackNumber(uint32_t index) const;
    void updateTrackPanning();

    void reload();
    void recalculateNumFrames();
    void redrawWindows();
    void stopCaches();
    void addWindowController(DocumentWindowController* controller);
    void removeWindowController(DocumentWindowController* controller);

    // Markers.
    MarkerArray markers() const { return mMarkers; }
    MarkerList orderedMarkers() const;
    MarkerList mutableCopyOfMarkers() const;
    void setMarkers(MarkerList markers);
    void addMarker(std::shared_ptr<AudioMarker> marker);
    void removeMarker(const std::shared_ptr<AudioMarker>& marker);
    void removeAllMarkers();
    void insertInOrderedMarkers(std::shared_ptr<AudioMarker> marker);
    void removeFromOrderedMarkersAtIndex(size_t index);
    static void removeMarkers(MarkerList& markers, int64_t from, int64_t to);
    static void shiftMarkers(MarkerList& markers, int64_t after, int64_t by);

    // Opening and saving. The error texts name the reason, not the file.
    bool readFromFile(const std::string& path, const std::string& type, std::string* error = nullptr,
                      const OpenOptions& options = {});
    // True when the file at `path`, read as `type` (empty: by its extension),
    // says too little of its own format to be opened without an AssumedFormat.
    static bool needsAssumedFormat(const std::string& path, const std::string& type = {});
    // Populates the document from an opened reader.
    bool readFromAudioFile(const std::shared_ptr<AudioFile>& file);
    // Writes the document (or a selection of it) to `path`. The new file is written
    // beside the target and renamed over it only when complete, so a failed or
    // cancelled save leaves the old file as it was and clips that read the old file
    // keep reading it.
    bool writeToFile(const std::string& path, const std::string& type, std::string* error = nullptr,
                     ProgressSheet* progress = nullptr, const SoundSelection* selection = nullptr);

    // Writes a selection as an AIFF file named after `path` with the extension
    // "aif", numbering the name ("-1", "-2", ...) when the file exists and may not be
    // replaced or is in `taken`. Answers the path written, or nullopt.
    std::optional<std::string> saveSelection(const SoundSelection& selection, const std::string& path, bool overwrite,
                                             ProgressSheet* progress = nullptr, std::string* error = nullptr,
                                             const std::vector<std::string>* taken = nullptr);
    // Writes one file per section between markers into `folder` (see the .cpp);
    // answers the files written, in order, up to the first that fails.
    std::vector<std::string> splitByMarkersIntoPath(const std::string& folder, bool addPrefix, int32_t prefixOffset,
                                                    bool overwrite, ProgressSheet* progress = nullptr,
                                                    std::string* error = nullptr);
    // A marker name made safe as a file name: ':' becomes '-', '/' becomes ':'.
    static std::string filesystemFriendlyFilename(const std::string& name);

    // Whole-document rewrites, each one undoable step. A cancelled or failed one
    // changes nothing; false then (with `error` set when it failed).
    bool mixdownToStereo(ProgressSheet* progress = nullptr, std::string* error = nullptr);
    bool mixdownToMono(ProgressSheet* progress = nullptr, std::string* error = nullptr);
    bool resampleTo(double sampleRate, double totalTime, ProgressSheet* progress = nullptr, std::string* error = nullptr);

    // State that rooms above the document keep for it (its transport): one slot
    // per key, made on first use by its owner. Each is told documentWillClose()
    // and destroyed first when the document goes.
    DocumentExtension* extension(const void* key) const;
    DocumentExtension& setExtension(const void* key, std::unique_ptr<DocumentExtension> extension);
    // The windows that show the document, in the order they were added.
    const std::vector<DocumentWindowController*>& windowControllers() const { return mWindowControllers; }

    static const std::vector<std::string>& readableTypes();
    static const std::vector<std::string>& writableTypes();
    // The type of a file from its extension, then its header; empty when unknown.
    static std::string typeForFile(const std::string& path);
    static std::string typeForExtension(const std::string& path);

private:
    void installTracks(TrackArray tracks);
    void installMarkers(std::shared_ptr<MarkerList> markers);   // undoable
    // One marker in or out of the list, each undoable by the other: an undo step
    // holds the one marker and its index, not a copy of the list.
    void insertMarker(std::shared_ptr<AudioMarker> marker, size_t index);
    void eraseMarker(const std::shared_ptr<AudioMarker>& marker);
    // The installed list, to change in place; copied first while a caller of
    // markers() or an undo step still holds it.
    MarkerList& writableMarkers();

    std::shared_ptr<AudioFile> mAudioFile;
    std::unique_ptr<WaveCacheFile> mCacheFile;
    std::unique_ptr<RenderWaveformWithFile> mRenderer;
    std::shared_ptr<MarkerList> mMarkers;
    std::atomic<TrackArray> mTracks;
    int64_t mNumFrames = 0;
    int32_t mSampleSize = 16;
    double mSampleRate = 44100.0;
    MetadataPtr mMetadata;
    bool mShowOptionsWindowOnSave = true;
    std::string mFileName;
    std::string mFileType = "AIFF Audio";
    UndoManager mUndoManager;
    std::vector<DocumentWindowController*> mWindowControllers;

    std::vector<std::pair<const void*, std::unique_ptr<DocumentExtension>>> mExtensions;
};

} // namespace aurovel
