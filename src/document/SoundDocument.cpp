/*
 * Holds one open sound in memory: its format, a shared track array, a marker list, metadata and an
 * undo manager, plus the peak caches and window controllers that follow it. Track edits build a
 * new track array and publish it atomically through setTracks(), which registers the previous
 * array as the undo state and then calls reload() to recompute the length, refresh the caches and
 * redraw every window. Marker changes copy the list before changing it whenever it is shared, and
 * each change posts "markersDidChange". readFromFile() picks a reader by type, then by header,
 * then tries the MP3 importer, and fills the document through readFromAudioFile(). writeToFile()
 * writes to a temporary file beside the target and commits it by rename.
 */
#include "document/SoundDocument.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "document/DocumentFrameSource.h"
#include "document/DocumentTypes.h"
#include "document/DocumentWindowController.h"
#include "document/TempFile.h"
#include "file/AudioFile.h"
#include "file/SoundDesigner2File.h"
#include "foundation/FileIO.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OutOfMemory.h"
#include "values/SoundSelection.h"
#include "wavecache/RenderWaveformWithFile.h"
#include "wavecache/WaveCacheFile.h"
#include "wavecache/WaveformCache.h"

namespace aurovel {

namespace {
// The document's own file is about to be replaced, while its clips (here and in
// undo steps) still read the old one. While a kept folder is set (the editor's
// crash recovery), the old file keeps a second name there, so that the journal
// can still name the samples those clips read; it goes with that folder. Where
// the folder is on another file system the old file stays nameless.
void keepReplacedSource(const std::shared_ptr<AudioFile>& reader, const std::string& path)
{
    // Gives up quietly when no kept folder is set, when there is no reader, or when the reader has
    // no open descriptor.
    const std::string kept = TempFile::keptFolder();
    if (kept.empty() || !reader || reader->fileHandle() < 0) return;
    struct stat open {}, named {};
    // Comparing device and inode makes sure `path` still names the very file the reader has open,
    // so the second name is given to the data the clips read and not to some other file.
    if (::fstat(reader->fileHandle(), &open) != 0 || ::stat(path.c_str(), &named) != 0) return;
    if (open.st_dev != named.st_dev || open.st_ino != named.st_ino) return;
    // The process id together with a counter shared across calls keeps each kept name distinct,
    // for example "replaced-4120-1" and then "replaced-4120-2".
    static std::atomic<int> counter{0};
    const std::string name = kept + "/replaced-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // link() fails when the kept folder is on another file system. The reader then keeps its old
    // path, and the file it has open loses its name once it is replaced.
    if (::link(path.c_str(), name.c_str()) == 0) reader->setFilePath(name);
}

// Renders the metadata as "{key = value, ...}" for the save log, with "{}" when it is null or
// empty.
std::string describeMetadata(const MetadataPtr& metadata)
{
    if (!metadata || metadata->empty()) return "{}";
    std::string s = "{";
    for (const auto& [key, value] : *metadata) {
        // The size is above 1 only after an entry has been written, so the separator goes between
        // entries and never before the first one.
        if (s.size() > 1) s += ", ";
        s += key + " = ";
        // std::to_string prints a double with six decimals, so a rate of 44100 appears as
        // "44100.000000".
        if (const double* d = std::get_if<double>(&value)) s += std::to_string(*d);
        else if (const int64_t* i = std::get_if<int64_t>(&value)) s += std::to_string(*i);
        else s += std::get<std::string>(value);
    }
    return s + "}";
}
// The caches read the document's installed tracks.
class DocumentPeakSource : public PeakSource {
public:
    // Keeps only a reference. The document owns the cache file that owns this source, so the
    // document outlives it.
    explicit DocumentPeakSource(const SoundDocument& document) : mDocument(document) {}
    int64_t numFrames() const override { return mDocument.numFrames(); }
    uint32_t countOfTracks() const override { return mDocument.countOfTracks(); }
    std::optional<std::vector<float>> sampleDataAtOffset(int64_t offset, int32_t numFrames,
                                                         int32_t track) const override
    {
        return mDocument.sampleDataAtOffset(offset, numFrames, track);
    }

private:
    const SoundDocument& mDocument;
};
} // namespace

SoundDocument::SoundDocument()
{
    // A new document starts with two empty tracks. Each is bound to this document before the array
    // is published.
    auto tracks = std::make_shared<TrackList>();
    for (int i = 0; i < 2; ++i) {
        auto track = AudioTrack::track();
        track->setDocument(this);
        tracks->push_back(track);
    }
    mTracks.store(tracks);
    mMarkers = std::make_shared<MarkerList>();
    // With two tracks this pans track 0 hard left and track 1 hard right.
    updateTrackPanning();
    // The cache file is built last because its peak source reads the tracks and the frame count
    // set above.
    mCacheFile = std::make_unique<WaveCacheFile>(std::make_unique<DocumentPeakSource>(*this));
}

SoundDocument::~SoundDocument()
{
    // Extensions are told while the document is still whole, and they are destroyed before the
    // caches are stopped.
    for (auto& [key, extension] : mExtensions) extension->documentWillClose();
    mExtensions.clear();
    // Stopping the cache threads here means no worker is still reading tracks through the peak
    // source when the members go away.
    stopCaches();
}

DocumentExtension* SoundDocument::extension(const void* key) const
{
    // A linear search by key identity. It returns null when no extension has been set for the key.
    for (const auto& [k, extension] : mExtensions) {
        if (k == key) return extension.get();
    }
    return nullptr;
}

DocumentExtension& SoundDocument::setExtension(const void* key, std::unique_ptr<DocumentExtension> extension)
{
    // The reference is taken before the move, so it still names the new extension after ownership
    // passes to the slot. The argument must not be null.
    DocumentExtension& installed = *extension;
    for (auto& [k, held] : mExtensions) {
        if (k == key) {
            // An existing slot keeps its place in the list. The extension it held is destroyed
            // here, without a documentWillClose() call.
            held = std::move(extension);
            return installed;
        }
    }
    mExtensions.emplace_back(key, std::move(extension));
    return installed;
}

// ---- format and derived properties

void SoundDocument::setSampleRate(double rate)
{
    // NaN, infinities, zero and negative rates are ignored, and no undo step is registered for
    // them.
    if (!std::isfinite(rate) || rate <= 0) return;
    const double previous = mSampleRate;
    // The undo closure calls this same setter, so undoing registers the redo step in turn.
    mUndoManager.registerUndo([this, previous] { setSampleRate(previous); });
    mSampleRate = rate;
    reload();
}

double SoundDocument::totalTime() const
{
    // For example, 88200 frames at 44100 Hz give 2.0 seconds.
    return static_cast<double>(mNumFrames) / mSampleRate;
}

int64_t SoundDocument::frameSize() const
{
    // Bits are rounded up to whole bytes and multiplied by the track count. At 24 bits that is 3
    // bytes per track, so 6 bytes for stereo; at 16-bit stereo it is 4 bytes.
    return static_cast<int64_t>((mSampleSize + 7) / 8) * countOfTracks();
}

int64_t SoundDocument::fileSize() const
{
    // The size of the raw sample data only, without any header. For example, 44100 frames of
    // 16-bit stereo come to 176400 bytes.
    return mNumFrames * frameSize();
}

uint32_t SoundDocument::countOfTracks() const
{
    return static_cast<uint32_t>(tracks()->size());
}

double SoundDocument::bitRate() const
{
    return metadataDouble(mMetadata, kNominalBitRateKey, 0.0);
}

void SoundDocument::setBitRate(double bitsPerSecond)
{
    setMetadata(metadataWith(mMetadata, kNominalBitRateKey, bitsPerSecond));
}

std::optional<std::string> SoundDocument::folderContainingAudioFile() const
{
    // There is no folder while the document has no audio file, such as a new document that has
    // never been saved.
    if (!mAudioFile) return std::nullopt;
    const std::string& path = mAudioFile->filePath();
    const size_t slash = path.find_last_of('/');
    // A bare name lies in the current folder, "/a.wav" lies in "/", and "/x/a.wav" lies in "/x".
    if (slash == std::string::npos) return std::string(".");
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string SoundDocument::displayName() const
{
    if (mFileName.empty()) return "Untitled";
    const size_t slash = mFileName.find_last_of('/');
    return slash == std::string::npos ? mFileName : mFileName.substr(slash + 1);
}

std::string SoundDocument::extensionlessName() const
{
    std::string name = displayName();
    const size_t dot = name.find_last_of('.');
    // Requiring dot > 0 keeps a name that starts with a dot, such as ".wav", whole. "take.1.aif"
    // becomes "take.1".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// ---- data access

std::optional<std::vector<float>> SoundDocument::sampleDataAtOffset(int64_t offset, int32_t numFrames,
                                                                    int32_t track) const
{
    // Reading from a snapshot keeps the array alive even if another thread installs a new one
    // during the read.
    const TrackArray snapshot = tracks();
    if (track < 0 || static_cast<size_t>(track) >= snapshot->size()) return std::nullopt;
    return (*snapshot)[static_cast<size_t>(track)]->sampleDataAtOffset(offset, numFrames);
}

std::optional<std::vector<float>> SoundDocument::interleavedDataAtOffset(int64_t offset, int32_t numFrames,
                                                                         int32_t firstTrack, int32_t numTracks) const
{
    const TrackArray snapshot = tracks();
    // The sum is done in 64 bits so that a large firstTrack plus numTracks cannot overflow int32
    // and slip past the check.
    if (firstTrack < 0 || numTracks < 0 || numFrames < 0 ||
        static_cast<int64_t>(firstTrack) + numTracks > static_cast<int64_t>(snapshot->size())) {
        Log::write("Invalid number of tracks");
        return std::nullopt;
    }
    // The buffer starts zeroed, so any frames a track returns short remain silence.
    std::vector<float> out(static_cast<size_t>(numFrames) * static_cast<size_t>(numTracks), 0.0f);
    for (int32_t i = 0; i < numTracks; ++i) {
        const std::vector<float> samples =
            (*snapshot)[static_cast<size_t>(firstTrack + i)]->sampleDataAtOffset(offset, numFrames);
        const size_t n = std::min(samples.size(), static_cast<size_t>(numFrames));
        // Frame k of track i goes to k * numTracks + i. With two tracks, frame 3 of track 1 lands
        // at index 7.
        for (size_t k = 0; k < n; ++k) out[k * static_cast<size_t>(numTracks) + static_cast<size_t>(i)] = samples[k];
    }
    return out;
}

std::vector<float> SoundDocument::stereoDataAtOffset(int64_t offset, int32_t numFrames) const
{
    // A negative frame count gives an empty buffer. Every track's stereo rendering is added into
    // it without clipping the sums.
    std::vector<float> out(2 * static_cast<size_t>(std::max(0, numFrames)), 0.0f);
    const TrackArray snapshot = tracks();
    for (const auto& track : *snapshot) {
        const std::vector<float> stereo = track->stereoDataAtOffset(offset, numFrames);
        const size_t n = std::min(stereo.size(), out.size());
        for (size_t k = 0; k < n; ++k) out[k] += stereo[k];
    }
    return out;
}

std::optional<ClipList> SoundDocument::clipsAtOffset(int64_t offset, int64_t length, int32_t track) const
{
    const TrackArray snapshot = tracks();
    if (track < 0 || static_cast<size_t>(track) >= snapshot->size()) return std::nullopt;
    return (*snapshot)[static_cast<size_t>(track)]->clipsAtOffset(offset, length);
}

bool SoundDocument::getMin(double& min, double& max, bool& complete, double startTime, double endTime,
                           int32_t track) const
{
    complete = false;
    // Written as negated comparisons, so NaN times are rejected as well as ranges that end at or
    // before zero or start at or after the end.
    if (!(endTime > 0.0) || !(startTime < totalTime())) return false;
    const TrackArray snapshot = tracks();
    if (track < 0 || static_cast<size_t>(track) >= snapshot->size()) return false;
    const AudioTrack& audioTrack = *(*snapshot)[static_cast<size_t>(track)];
    // Times become frames by rounding. From 1.0 s to 1.5 s at 44100 Hz gives offset 44100 and n
    // 22050.
    const double first = std::round(startTime * mSampleRate);
    const double count = std::round((endTime - startTime) * mSampleRate);
    const auto offset = static_cast<int64_t>(first);
    // The count is clamped to the range of uint32, which the cache call takes. A reversed range
    // therefore gives 0.
    const auto n = static_cast<int64_t>(std::clamp(count, 0.0, 4294967295.0));

    // Wide ranges come from the clips' own peaks, close ones from the document caches.
    if (n > 500 && audioTrack.getMin(min, max, offset, n)) {
        complete = true;
        return true;
    }
    // The cache file sets `complete` itself, depending on how much of the range it already holds.
    if (mCacheFile && mCacheFile->getMin(min, max, complete, offset, static_cast<uint32_t>(n),
                                         static_cast<uint32_t>(track))) {
        return true;
    }
    // When the cache file has no answer, the track's own peaks are used, but the result is
    // reported as incomplete.
    if (audioTrack.getMin(min, max, offset, n)) {
        complete = false;
        return true;
    }
    return false;
}

// ---- edits

void SoundDocument::replaceDataAtOffset(int64_t offset, int64_t length, int32_t track, const ClipList& clips)
{
    const TrackArray installed = tracks();
    // An edit on a track that does not exist is logged and dropped, and nothing is registered for
    // undo.
    if (track < 0 || static_cast<size_t>(track) >= installed->size()) {
        Log::format("Edit skipped: track %d is not in the document", track);
        return;
    }
    offset = std::max<int64_t>(0, offset);
    length = std::max<int64_t>(0, length);
    // The group joins the track change and the marker change into one undo step.
    UndoManager::Group group(mUndoManager);

    // Only the one edited track is copied. The installed array and its tracks stay untouched for
    // readers and for the undo step.
    auto newTracks = std::make_shared<TrackList>(*installed);
    auto edited = AudioTrack::initWithTrack(*(*installed)[static_cast<size_t>(track)]);
    if (length > 0) edited->removeDataAtOffset(offset, length);
    int64_t inserted = 0;
    for (const auto& clip : clips) {
        // Null clips add no frames to the count.
        if (clip) inserted += clip->numFrames();
    }
    edited->insertClips(clips, offset);
    (*newTracks)[static_cast<size_t>(track)] = edited;
    setTracks(newTracks);

    // Only track 0 moves markers. With offset 100, length 50 and 20 frames inserted, delta is -30:
    // markers in [120, 150) are removed and those at 150 or later move back by 30.
    const int64_t delta = inserted - length;
    if (track == 0 && delta != 0) {
        // shiftMarkers() changes marker objects in place, so it works on copies. The installed
        // markers remain the undo state.
        MarkerList markers = mutableCopyOfMarkers();
        if (delta < 0) removeMarkers(markers, offset + inserted, offset + length);
        shiftMarkers(markers, offset + length, delta);
        setMarkers(std::move(markers));
    }
}

void SoundDocument::replaceDataAtOffset(int64_t offset, int64_t length, int32_t track, std::shared_ptr<AudioClip> clip)
{
    ClipList clips;
    // A null clip makes an empty list, so the call only removes the range.
    if (clip) clips.push_back(std::move(clip));
    replaceDataAtOffset(offset, length, track, clips);
}

void SoundDocument::installTracks(TrackArray newTracks)
{
    // Each track is bound to the document before the array is published, so a reader never sees an
    // unbound track. This step registers no undo and does no reload.
    for (const auto& track : *newTracks) track->setDocument(this);
    mTracks.store(std::move(newTracks));
}

void SoundDocument::setTracks(TrackArray newTracks)
{
    if (!newTracks) return;
    const TrackArray previous = tracks();
    // Installing the same array again is a no-op and registers no undo step.
    if (newTracks == previous) return;
    mUndoManager.registerUndo([this, previous] { setTracks(previous); });
    installTracks(std::move(newTracks));
    reload();
}

void SoundDocument::setNumTracks(int32_t count)
{
    count = std::max(0, count);
    const TrackArray installed = tracks();
    if (installed->size() == static_cast<size_t>(count)) return;
    auto newTracks = std::make_shared<TrackList>();
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<size_t>(i) < installed->size()) {
            // Kept tracks are shared with the old array, not copied. When the count shrinks, the
            // trailing tracks are dropped.
            newTracks->push_back((*installed)[static_cast<size_t>(i)]);
        } else {
            auto track = AudioTrack::track();
            // Growing from 1 track to 3 pans the new track 1 to 1.0 and the new track 2 to -1.0.
            track->setPanning(static_cast<float>(defaultPanForTrackIndex(i)));
            newTracks->push_back(track);
        }
    }
    setTracks(newTracks);
}

void SoundDocument::insertInTracks(std::shared_ptr<AudioTrack> track, int32_t index)
{
    if (!track) return;
    const TrackArray installed = tracks();
    // Out-of-range indexes are clamped: -5 inserts at the front, and any index past the end
    // appends.
    index = std::clamp<int32_t>(index, 0, static_cast<int32_t>(installed->size()));
    auto newTracks = std::make_shared<TrackList>(*installed);
    newTracks->insert(newTracks->begin() + index, std::move(track));
    setTracks(newTracks);
}

void SoundDocument::insertInTracks(std::shared_ptr<AudioTrack> track)
{
    insertInTracks(std::move(track), static_cast<int32_t>(countOfTracks()));
}

void SoundDocument::removeFromTracksAtIndex(int32_t index)
{
    const TrackArray installed = tracks();
    // An index outside the list leaves the tracks unchanged and registers no undo step.
    if (index < 0 || static_cast<size_t>(index) >= installed->size()) return;
    auto newTracks = std::make_shared<TrackList>(*installed);
    newTracks->erase(newTracks->begin() + index);
    setTracks(newTracks);
}

double SoundDocument::defaultPanForTrackIndex(int32_t index)
{
    // Indexes 0, 1, 2 and 3 give 0, 1, -1 and 1.
    if (index <= 0) return 0.0;
    return (index % 2 == 1) ? 1.0 : -1.0;
}

void SoundDocument::updateTrackPanning()
{
    const TrackArray installed = tracks();
    // A single track is centred. Otherwise even tracks go left and odd tracks go right, counting
    // from 0. The panning is set in place and is not undoable.
    if (installed->size() == 1) {
        (*installed)[0]->setPanning(0.0f);
        return;
    }
    for (size_t i = 0; i < installed->size(); ++i) (*installed)[i]->setPanning(i % 2 == 0 ? -1.0f : 1.0f);
}

void SoundDocument::reload()
{
    // The length is recomputed first so that the windows redraw with the new frame count.
    recalculateNumFrames();
    redrawWindows();
}

void SoundDocument::recalculateNumFrames()
{
    int64_t longest = 0;
    // The document is as long as its longest track.
    for (const auto& track : *tracks()) longest = std::max(longest, track->length());
    mNumFrames = longest;
    if (mCacheFile) mCacheFile->reload();
}

void SoundDocument::redrawWindows()
{
    const uint32_t count = countOfTracks();
    for (DocumentWindowController* controller : mWindowControllers) {
        // Each window learns the track count before it reloads.
        controller->setNumTracks(count);
        controller->reload();
    }
}

void SoundDocument::stopCaches()
{
    // The threads are stopped before their objects are destroyed. Afterwards cacheFile() and
    // renderer() return null.
    if (mRenderer) mRenderer->stopThread();
    if (mCacheFile) mCacheFile->stopThread();
    mRenderer.reset();
    mCacheFile.reset();
}

void SoundDocument::addWindowController(DocumentWindowController* controller)
{
    // Null is ignored. The same controller can be added twice, and removal then erases every copy
    // of it.
    if (controller) mWindowControllers.push_back(controller);
}

void SoundDocument::removeWindowController(DocumentWindowController* controller)
{
    mWindowControllers.erase(std::remove(mWindowControllers.begin(), mWindowControllers.end(), controller),
                             mWindowControllers.end());
}

// ---- markers

MarkerList SoundDocument::orderedMarkers() const
{
    MarkerList sorted = *mMarkers;
    // A stable sort, so markers at equal positions keep their list order. The result shares the
    // marker objects.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->comparePosition(*b) < 0; });
    return sorted;
}

MarkerList SoundDocument::mutableCopyOfMarkers() const
{
    MarkerList copies;
    copies.reserve(mMarkers->size());
    // The copies are new marker objects, so changing them leaves the installed list and any undo
    // state as they were.
    for (const auto& marker : *mMarkers) copies.push_back(AudioMarker::markerWithMarker(*marker));
    return copies;
}

void SoundDocument::setMarkers(MarkerList markers)
{
    // The vectors compare pointer by pointer, so a list of fresh copies always counts as a change.
    if (markers == *mMarkers) return;
    installMarkers(std::make_shared<MarkerList>(std::move(markers)));
}

void SoundDocument::installMarkers(std::shared_ptr<MarkerList> markers)
{
    if (!markers || markers == mMarkers) return;
    std::shared_ptr<MarkerList> previous = mMarkers;
    // Undo reinstalls the previous list, which registers the redo step in turn.
    mUndoManager.registerUndo([this, previous] { installMarkers(previous); });
    for (const auto& marker : *markers) marker->setDocument(this);
    mMarkers = std::move(markers);
    NotificationCenter::defaultCenter().post("markersDidChange", this);
}

MarkerList& SoundDocument::writableMarkers()
{
    // A count above one means a caller of markers() or an undo step still holds the list, so it is
    // copied before any in-place change.
    if (mMarkers.use_count() > 1) mMarkers = std::make_shared<MarkerList>(*mMarkers);
    return *mMarkers;
}

void SoundDocument::insertMarker(std::shared_ptr<AudioMarker> marker, size_t index)
{
    MarkerList& markers = writableMarkers();
    index = std::min(index, markers.size());
    // The undo step holds just this marker, and undoing erases it again.
    mUndoManager.registerUndo([this, marker] { eraseMarker(marker); });
    marker->setDocument(this);
    markers.insert(markers.begin() + static_cast<std::ptrdiff_t>(index), std::move(marker));
    NotificationCenter::defaultCenter().post("markersDidChange", this);
}

void SoundDocument::eraseMarker(const std::shared_ptr<AudioMarker>& marker)
{
    // Searched from the end: undoing an addition takes the newest marker.
    const auto found = std::find(mMarkers->rbegin(), mMarkers->rend(), marker);
    if (found == mMarkers->rend()) return;
    // The index is counted from the front. In [A, B, A], searching for A finds index 2.
    const auto index = static_cast<size_t>(std::distance(found, mMarkers->rend()) - 1);
    MarkerList& markers = writableMarkers();
    std::shared_ptr<AudioMarker> erased = markers[index];
    // Undo puts the marker back at the same index.
    mUndoManager.registerUndo([this, erased, index] { insertMarker(erased, index); });
    markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(index));
    NotificationCenter::defaultCenter().post("markersDidChange", this);
}

void SoundDocument::addMarker(std::shared_ptr<AudioMarker> marker)
{
    if (!marker) return;
    UndoManager::Group group(mUndoManager, "Add Marker");
    insertMarker(std::move(marker), mMarkers->size());
}

void SoundDocument::removeMarker(const std::shared_ptr<AudioMarker>& marker)
{
    UndoManager::Group group(mUndoManager, "Remove Marker");
    // Every copy of it, as a list filtered of it would be.
    while (std::find(mMarkers->begin(), mMarkers->end(), marker) != mMarkers->end()) eraseMarker(marker);
}

void SoundDocument::removeAllMarkers()
{
    UndoManager::Group group(mUndoManager, "Delete All Markers");
    // Clearing a list that is already empty changes nothing and registers no step.
    setMarkers({});
}

void SoundDocument::insertInOrderedMarkers(std::shared_ptr<AudioMarker> marker)
{
    if (!marker) return;
    // An unnamed marker is named after the count: with 3 markers present it becomes "Marker 4". It
    // is appended, and orderedMarkers() gives it its place.
    if (!marker->name()) marker->setName("Marker " + std::to_string(mMarkers->size() + 1));
    addMarker(std::move(marker));
}

void SoundDocument::removeFromOrderedMarkersAtIndex(size_t index)
{
    const MarkerList sorted = orderedMarkers();
    // The index counts in position order. An index past the end is ignored.
    if (index < sorted.size()) removeMarker(sorted[index]);
}

void SoundDocument::removeMarkers(MarkerList& markers, int64_t from, int64_t to)
{
    // The range is half-open: `to` itself is kept.
    markers.erase(std::remove_if(markers.begin(), markers.end(),
                                 [&](const auto& m) { return m->position() >= from && m->position() < to; }),
                  markers.end());
}

void SoundDocument::shiftMarkers(MarkerList& markers, int64_t after, int64_t by)
{
    for (const auto& marker : markers) {
        // Markers at or after `after` move by `by`, changed in place.
        if (marker->position() >= after) marker->setPosition(marker->position() + by);
    }
}

// ---- opening and saving

const std::vector<std::string>& SoundDocument::readableTypes()
{
    // Built on the first call and reused after that.
    static const std::vector<std::string> types = DocumentTypes::readableTypes();
    return types;
}

const std::vector<std::string>& SoundDocument::writableTypes()
{
    static const std::vector<std::string> types = DocumentTypes::writableTypes();
    return types;
}

std::string SoundDocument::typeForExtension(const std::string& path)
{
    return DocumentTypes::typeForExtension(path);
}

std::string SoundDocument::typeForFile(const std::string& path)
{
    // The header wins. The extension is used only when the header names no type.
    std::string type = DocumentTypes::typeForHeader(path);
    return type.empty() ? DocumentTypes::typeForExtension(path) : type;
}

bool SoundDocument::needsAssumedFormat(const std::string& path, const std::string& type)
{
    const std::string chosen = type.empty() ? DocumentTypes::typeForExtension(path) : type;
    // Only Sound Designer II files can need an assumed format.
    return chosen == "Sound Designer II" && SoundDesigner2File::needsAssumedFormat(path);
}

bool SoundDocument::readFromFile(const std::string& path, const std::string& type, std::string* error,
                                 const OpenOptions& options)
{
    return failingWithoutMemory("read it", error, [&] {
        // Only a regular file can be a document's source: a FIFO would keep every
        // reader waiting for a writer, and a folder or a device holds no sound file.
        if (struct stat st; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            if (error) *error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
            return false;
        }
        // The type comes from the caller, else from the file's extension (Linux has
        // no type codes). That type's reader first; a file it refuses is told by its
        // header. A file that no header test recognises is tried with the importer,
        // as MP3, unless its type has no header to test: Sound Designer II data must
        // never be decoded as something else, and MP3 frame syncs turn up in any
        // sound data, so it is told only by a header that cannot be mistaken.
        std::string reason;
        std::string chosen = type.empty() ? DocumentTypes::typeForExtension(path) : type;
        std::shared_ptr<AudioFile> reader;
        const DocumentType* named = DocumentTypes::named(chosen);
        if (named && named->open) reader = named->open(path, options, &reason);
        if (!reader) {
            // Headerless means the named type has a reader but no header test. For such a type an
            // MP3 header match is discarded and the importer is not tried.
            const bool headerless = named && named->open && !named->validateFileHeader;
            std::string byHeader = DocumentTypes::typeForHeader(path);
            if (headerless && byHeader == "MP3 Audio") byHeader.clear();
            // Suppose the extension maps a file to Wave Audio but it holds AIFF data. The Wave
            // Audio reader refuses it, the header names AIFF Audio, that reader opens it, and
            // chosen becomes AIFF Audio.
            if (const DocumentType* found = DocumentTypes::named(byHeader)) {
                reason.clear();
                reader = found->open(path, options, &reason);
                chosen = byHeader;
            } else if (const DocumentType* importer = DocumentTypes::named("MP3 Audio");
                       importer && importer != named && !headerless) {
                reason.clear();
                reader = importer->open(path, options, &reason);
                chosen = importer->name;
            }
            if (!reader && reason.empty()) {
                struct stat st;
                // With no other reason given, a file that cannot be stat'ed reports its errno, for
                // example "No such file or directory".
                reason = ::stat(path.c_str(), &st) != 0 ? std::strerror(errno) : "not a sound file of a known type";
            }
        }
        if (!reader) {
            if (error) *error = reason.empty() ? "the file could not be read" : reason;
            return false;
        }
        if (!readFromAudioFile(reader)) {
            if (error) {
                *error = reader->errorMessage().empty() ? "the file holds no audio that can be read" : reader->errorMessage();
            }
            return false;
        }
        // The name and type are set only after a successful read, so a failure leaves them
        // unchanged.
        mFileName = path;
        mFileType = DocumentTypes::savedTypeOfFile(chosen, *reader);
        return true;
    });
}

bool SoundDocument::readFromAudioFile(const std::shared_ptr<AudioFile>& file)
{
    if (!file) return false;
    const ClipList clips = AudioClip::clipsOfFile(file);
    // A file with no clips leaves the document untouched.
    if (clips.empty()) return false;

    mAudioFile = file;
    mNumFrames = static_cast<int64_t>(file->numFrames());
    mSampleSize = file->sampleSizeInBits();
    mSampleRate = file->sampleRate();

    auto newTracks = std::make_shared<TrackList>();
    std::vector<std::shared_ptr<WaveformCache>> caches;
    for (const auto& clip : clips) {
        auto track = AudioTrack::track();
        track->addClip(clip);
        newTracks->push_back(track);
        caches.push_back(clip->waveformCache());
    }
    // Installed without an undo step, because the undo history is cleared below.
    installTracks(newTracks);
    reload();
    // Runs after the tracks are installed, replacing the panning of the fresh tracks with the
    // left, right or centre layout.
    updateTrackPanning();

    MarkerList markers = file->markers();
    for (const auto& marker : markers) marker->setDocument(this);
    // The markers are set directly, not through installMarkers(), so opening a file registers no
    // undo step.
    mMarkers = std::make_shared<MarkerList>(std::move(markers));
    // The file's tags join its format settings, so that a save writes them again.
    setMetadata(metadataWithTags(file->metadata(), file->tags()));
    NotificationCenter::defaultCenter().post("markersDidChange", this);

    // The renderer starts only when the first clip has no cached peaks and cache building is
    // enabled.
    if (clips[0]->waveformCacheLength() == 0 && WaveformCache::buildingEnabled()) {
        mRenderer.reset();   // stops and joins a previous renderer
        mRenderer = std::make_unique<RenderWaveformWithFile>(file, std::move(caches));
    }

    // After loading, the document counts as unedited.
    mUndoManager.removeAllActions();
    mUndoManager.markSaved();
    return true;
}

bool SoundDocument::writeToFile(const std::string& path, const std::string& type, std::string* error,
                                ProgressSheet* progress, const SoundSelection* selection)
{
    return failingWithoutMemory("save it", error, [&] {
        auto fail = [&](const std::string& reason) {
            if (error) *error = reason;
            return false;
        };
        // An empty type is taken from the target name's extension.
        const std::string chosen = type.empty() ? typeForExtension(path) : type;
        Log::format("Save in %s as %s with settings %s", path.c_str(), chosen.c_str(), describeMetadata(mMetadata).c_str());
        const DocumentType* documentType = DocumentTypes::named(chosen);
        // Unknown types and types without a writer are refused before anything is created on disk.
        if (!documentType || !documentType->create) {
            return fail(chosen.empty() ? "the file type cannot be told from its name" : "\"" + chosen + "\" files cannot be written");
        }

        // A selection sets the channel count. Otherwise every track is written.
        const int32_t channels = selection ? selection->numTracks : static_cast<int32_t>(countOfTracks());
        if (channels < 1) return fail("the document has no tracks to save");
        const DocumentFrameSource source(*this, selection);
        if (const std::string problem = source.problem(); !problem.empty()) return fail(problem);
        std::shared_ptr<AudioFile> writer = documentType->create(mSampleRate, mSampleSize, channels);

        // Written beside the target and renamed over it when complete, so that clips
        // reading the old file keep reading it. A replaced file keeps its mode. Its new
        // data reaches the disk before it takes the old one's place, so that a crash
        // or power cut leaves the old file or the new one, never an empty one; a new
        // name has nothing to lose and is not waited for.
        AtomicFileWriter file(path, {.keepExistingMode = true, .syncOnlyWhenReplacing = true});
        // The writer owns a descriptor of its own; `file` keeps one for commit().
        const int fd = file ? ::dup(file.fd()) : -1;
        // The refusal is checked first, so it takes precedence over a descriptor error.
        if (!file.refusal().empty()) return fail(file.refusal());
        if (fd < 0) {
            const size_t slash = path.find_last_of('/');
            const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
            // When the writer opened, errno comes from the failed dup(). Otherwise the writer's
            // own error is reported.
            return fail(std::string("cannot write in ") + folder + ": " + std::strerror(file ? errno : file.error()));
        }
        writer->setFile(fd);
        writer->setFilePath(file.temporaryPath());
        // Only whole-document saves carry markers, the frame count and metadata. A selection is
        // written with none of them.
        if (!selection) {
            writer->setMarkers(mutableCopyOfMarkers());
            writer->setNumFrames(static_cast<uint64_t>(mNumFrames));
            writer->setMetadata(mMetadata);
        }

        bool ok = writer->saveFrames(source, progress);
        // The file is closed before the commit, so everything saveFrames() wrote is in the file
        // when it takes the target's name.
        writer->closeFile();
        // This must run before commit(). Once the rename has happened, `path` names the new file
        // and the inode check would no longer match the old one.
        if (ok && !selection) keepReplacedSource(mAudioFile, path);
        if (ok && !file.commit()) {
            writer->setErrorMessage(std::strerror(file.error()));
            ok = false;
        }
        // Companion files (the Sound Designer II resources) follow the file.
        if (ok && !writer->moveCompanionFiles(path)) ok = false;
        if (!ok) {
            // On failure, companion files are removed. The temporary file is never committed, so
            // the target stays as it was.
            writer->removeCompanionFiles();
            return fail(writer->errorMessage().empty() ? "the file could not be written" : writer->errorMessage());
        }
        // From here on the writer reports the final name rather than the temporary one.
        writer->setFilePath(path);
        // Only a whole-document save adopts the new file, its name and type, and marks the saved
        // point. Saving a selection leaves the document's file and its edited state unchanged.
        if (!selection) {
            mAudioFile = writer;
            mFileName = path;
            mFileType = chosen;
            mUndoManager.markSaved();
        }
        return true;
    });
}

} // namespace aurovel

namespace aurovel {

std::optional<MixerComponent> SoundDocument::mixerComponentOfTrackNumber(uint32_t index) const
{
    const TrackArray snapshot = tracks();
    // The index is unsigned, so only the upper bound needs checking.
    if (!snapshot || index >= snapshot->size()) return std::nullopt;
    const AudioTrack& track = *(*snapshot)[index];
    return MixerComponent(track.panning(), track.scalarVolume());
}

} // namespace aurovel
