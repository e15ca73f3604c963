/*
 * Writes a document's state to a JSON recovery journal and reads it back. textOfDocument()
 * describes each track as a list of clips that point into named source files or kept temporary
 * sample files, numbered through FileTable, with a recording in progress spliced in where it will
 * land; write() replaces the journal file with a single rename. summary() reads only a few header
 * fields. restore() reopens every file, checks that it is unchanged, rebuilds the clips and
 * markers, and only then hands the temporary files to the session and fills the document.
 */
#include "recovery/RecoveryJournal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "document/AudioClip.h"
#include "document/AudioTrack.h"
#include "document/DocumentTypes.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "document/TempFile.h"
#include "file/AssumedFormat.h"
#include "file/AudioFile.h"
#include "foundation/FileIO.h"
#include "transport/AudioRecordAutomatic.h"
#include "transport/SoundDocumentTransport.h"
#include "values/AudioMarker.h"
#include "wavecache/WaveformCache.h"

namespace aurovel {

namespace {

using nlohmann::json;

// Checked by readJournal(): a journal with another format string or version number is refused.
constexpr const char* kFormat = "aurovel recovery journal";
constexpr int kVersion = 1;

// The identity that recovery compares: device, inode, size and modification time in nanoseconds,
// so 12 s and 500 ns give 12000000500. A file rewritten in place changes its size or time, and a
// file replaced under the same name changes its inode.
json identityOf(const struct stat& st)
{
    return {{"device", static_cast<uint64_t>(st.st_dev)},
            {"inode", static_cast<uint64_t>(st.st_ino)},
            {"size", static_cast<int64_t>(st.st_size)},
            {"modified", static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec}};
}

// Each value becomes an object tagged with its type, as {"key": {"integer": 3}}, so that a double
// and an integer of the same value stay distinct when read back. A null pointer gives an empty
// object.
json metadataJson(const MetadataPtr& metadata)
{
    json out = json::object();
    if (!metadata) return out;
    for (const auto& [key, value] : *metadata) {
        if (const double* d = std::get_if<double>(&value)) out[key] = {{"double", *d}};
        else if (const int64_t* i = std::get_if<int64_t>(&value)) out[key] = {{"integer", *i}};
        else out[key] = {{"string", std::get<std::string>(value)}};
    }
    return out;
}

// Entries with none of the three tags are dropped; a tag whose value has the wrong JSON type
// throws json::exception, which restore() reports as damage.
MetadataPtr metadataOfJson(const json& in)
{
    auto metadata = std::make_shared<Metadata>();
    for (const auto& [key, value] : in.items()) {
        if (value.contains("double")) (*metadata)[key] = value["double"].get<double>();
        else if (value.contains("integer")) (*metadata)[key] = value["integer"].get<int64_t>();
        else if (value.contains("string")) (*metadata)[key] = value["string"].get<std::string>();
    }
    return metadata;
}

// Numbers the source and temporary files the clips read, so that each is named once.
class FileTable {
public:
    // The index of the source file `file`; -1 (with `error`) when it has no path
    // or its path no longer leads to the file the clips read.
    int sourceIndex(const std::shared_ptr<AudioFile>& file, std::string* error)
    {
        // Keyed by the file object's address, so clips that share a file share one index.
        auto known = mSourceIndex.find(file.get());
        if (known != mSourceIndex.end()) return known->second;
        // `open` describes the file the clips have open and `named` what the path leads to now;
        // both must have the same device and inode.
        struct stat open {}, named {};
        const std::string& path = file->filePath();
        if (path.empty() || file->fileHandle() < 0 || ::fstat(file->fileHandle(), &open) != 0 ||
            ::stat(path.c_str(), &named) != 0 || open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
            if (error) *error = "the file " + (path.empty() ? std::string("of a clip") : path) + " was replaced or removed";
            return -1;
        }
        // The index is the entry's position in `sources`, which is how clip entries refer to it.
        const int index = static_cast<int>(sources.size());
        // The identity recorded is the path's file, which the check above showed to be the open
        // one.
        sources.push_back({{"path", path}, {"type", file->typeName()}, {"identity", identityOf(named)}});
        mSourceIndex[file.get()] = index;
        return index;
    }
    int tempIndex(const MutableAudioClip& clip, std::string* error)
    {
        const std::shared_ptr<TempFile>& file = clip.tempFile();
        auto known = mTempIndex.find(file.get());
        if (known != mTempIndex.end()) return known->second;
        // A temporary file without a kept path could not be found again after a crash, so the
        // journal fails.
        if (file->keptPath().empty()) {
            if (error) *error = "some samples are in a temporary file without a name";
            return -1;
        }
        const int index = static_cast<int>(temps.size());
        // Sample rate and header length come from the first clip that names this file; later clips
        // of the same file reuse its entry.
        temps.push_back({{"path", file->keptPath()}, {"sampleRate", clip.sampleRate()}, {"header", clip.headerLength()}});
        mTempIndex[file.get()] = index;
        return index;
    }

    json sources = json::array();
    json temps = json::array();

private:
    std::map<const AudioFile*, int> mSourceIndex;
    std::map<const TempFile*, int> mTempIndex;
};

std::optional<json> clipJson(const std::shared_ptr<AudioClip>& clip, FileTable& files, bool growing, std::string* error)
{
    // Silence and empty clips carry only their length.
    if (clip->isSilence() || clip->numFrames() == 0) return json{{"silence", clip->numFrames()}};
    // Mutable clips are tested first, since they read a temporary file rather than a source file.
    if (auto* temp = dynamic_cast<MutableAudioClip*>(clip.get())) {
        const int index = files.tempIndex(*temp, error);
        if (index < 0) return std::nullopt;
        json out = {{"temp", index}, {"offset", temp->sourceOffset()}, {"frames", temp->numFrames()}};
        // Marks a clip that is still being recorded, so that restore() extends it to whatever its
        // file then holds.
        if (growing) out["growing"] = true;
        return out;
    }
    if (clip->sourceFile()) {
        const int index = files.sourceIndex(clip->sourceFile(), error);
        if (index < 0) return std::nullopt;
        return json{{"source", index}, {"channel", clip->channel()}, {"offset", clip->sourceOffset()},
                    {"frames", clip->numFrames()}};
    }
    // A clip with neither a temporary file nor a source file cannot be described, which fails the
    // whole journal.
    if (error) *error = "some samples are held in memory only";
    return std::nullopt;
}

double secondsSince1970()
{
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

// Fills a whole-file clip's peak cache, so that the clips cut from it draw at once
// (a cut takes its part of the cache as it is then).
void fillPeaks(AudioClip& clip)
{
    // Reads 65536 frames at a time: a clip of 150000 frames is read as 65536, 65536 and 18928.
    constexpr int64_t kBlock = 1 << 16;
    const std::shared_ptr<WaveformCache>& cache = clip.waveformCache();
    // A clip without a cache has nothing to fill.
    if (!cache) return;
    for (int64_t at = 0; at < clip.numFrames(); at += kBlock) {
        const std::vector<float> samples = clip.sampleDataAtOffset(at, std::min(kBlock, clip.numFrames() - at));
        cache->appendFloatData(samples.data(), samples.size());
    }
    cache->finalize();
}

} // namespace

std::optional<std::string> RecoveryJournal::textOfDocument(SoundDocument& document, std::string* error)
{
    // The recording is spliced into new scratch tracks below, and only clipLists receives the
    // result.
    TrackArray tracks = document.tracks();
    std::vector<ClipList> clipLists;
    for (const auto& track : *tracks) clipLists.push_back(track->clips());

    // A recording under way, placed as it will land when it stops.
    std::vector<const TempFile*> growing;
    const SoundDocumentTransport* transport = SoundDocumentTransport::existing(document);
    if (transport && transport->recorder()) {
        const auto& recorder = transport->recorder();
        const SoundDocumentTransport::RecordingPlacement at = transport->recordingPlacement();
        // The left and right clips go to the placement's track and the one after it; a missing
        // clip, or a track past the last one, is skipped.
        const std::shared_ptr<MutableAudioClip> recorded[2] = {recorder->leftClip(), recorder->rightClip()};
        for (int i = 0; i < 2; ++i) {
            const size_t t = static_cast<size_t>(at.track + i);
            if (t >= clipLists.size() || !recorded[i]) continue;
            auto track = AudioTrack::track();
            track->setClips(clipLists[t]);
            // The span the recording will cover, cut off at the track's end, is removed first: on
            // a 1000-frame track with a recording placed from 800 to 1200, frames 800 to 999 go.
            if (at.startFrame < track->length())
                track->removeDataAtOffset(at.startFrame, std::min(at.endFrame, track->length()) - at.startFrame);
            // The growing clip, as long as it is now; recovery takes what its file holds.
            auto now = std::make_shared<MutableAudioClip>(recorded[i]->tempFile(), recorded[i]->sampleRate(),
                                                          recorded[i]->headerLength(), recorded[i]->sourceOffset(),
                                                          recorded[i]->numFrames());
            // A recording that starts past the track's end is preceded by silence to fill the gap:
            // starting at 1500 on a 1000-frame track adds 500 frames.
            if (at.startFrame > track->length()) track->addClip(AudioClip::silence(at.startFrame - track->length()));
            track->insertClip(now, at.startFrame);
            clipLists[t] = track->clips();
            // Remembered by the temporary file's address, so that the clips reading it get the
            // growing flag below.
            growing.push_back(recorded[i]->tempFile().get());
        }
    }

    FileTable files;
    json trackList = json::array();
    for (const ClipList& list : clipLists) {
        json clips = json::array();
        for (const auto& clip : list) {
            const auto* temp = dynamic_cast<const MutableAudioClip*>(clip.get());
            // Every clip that reads a growing temporary file is flagged, not only the one just
            // spliced in.
            const bool grows = temp && std::find(growing.begin(), growing.end(), temp->tempFile().get()) != growing.end();
            std::optional<json> entry = clipJson(clip, files, grows, error);
            // The first clip that cannot be described fails the whole journal, with clipJson's
            // reason in `error`.
            if (!entry) return std::nullopt;
            clips.push_back(std::move(*entry));
        }
        trackList.push_back(std::move(clips));
    }
    json markers = json::array();
    for (const auto& marker : document.orderedMarkers()) {
        json m = {{"ident", marker->ident()}, {"position", marker->position()}};
        if (marker->name()) m["name"] = *marker->name();
        markers.push_back(std::move(m));
    }
    json out = {{"format", kFormat},
                {"version", kVersion},
                {"written", secondsSince1970()},
                {"name", document.displayName()},
                {"fileName", document.fileName()},
                {"fileType", document.fileType()},
                {"sampleRate", document.sampleRate()},
                {"sampleSize", document.sampleSize()},
                {"frames", document.numFrames()},
                {"metadata", metadataJson(document.metadata())},
                {"sources", files.sources},
                {"temps", files.temps},
                {"tracks", trackList},
                {"markers", markers}};
    // Invalid UTF-8 in names is replaced instead of throwing, so the text is always produced.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool RecoveryJournal::write(const std::string& path, const std::string& text, std::string* error)
{
    // Written beside the journal and renamed over it, so a reader finds either the old journal or
    // the complete new one.
    const std::string temporary = path + ".new";
    // O_NOFOLLOW refuses a symbolic link at the temporary name, and mode 0600 keeps a newly made
    // file readable by its owner only.
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || !writeFully(fd.get(), text.data(), text.size(), 0)) {
        if (error) *error = "cannot write " + temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    fd.reset();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

namespace {

std::optional<json> readJournal(const std::string& path, std::string* error)
{
    // A file larger than 16 << 20 bytes (16 MiB) is not read.
    std::optional<std::vector<uint8_t>> bytes = readWholeFile(path, 16 << 20, error);
    if (!bytes) return std::nullopt;
    // Parsed without exceptions: malformed text yields a discarded value, which the next check
    // refuses.
    json in = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    // value() with defaults makes a missing format or version fail the comparison instead of
    // throwing.
    if (in.is_discarded() || !in.is_object() || in.value("format", "") != kFormat || in.value("version", 0) != kVersion) {
        if (error) *error = path + " is not a recovery journal this version reads";
        return std::nullopt;
    }
    return in;
}

} // namespace

std::optional<RecoveryJournal::Summary> RecoveryJournal::summary(const std::string& path, std::string* error)
{
    std::optional<json> in = readJournal(path, error);
    if (!in) return std::nullopt;
    try {
        Summary s;
        s.name = in->value("name", "");
        const double rate = in->value("sampleRate", 0.0);
        // Length in seconds from frames and rate: 441000 frames at 44100 give 10 s, and a missing
        // or zero rate gives 0.
        s.seconds = rate > 0.0 ? static_cast<double>(in->value("frames", int64_t{0})) / rate : 0.0;
        s.written = in->value("written", 0.0);
        return s;
    } catch (const json::exception&) {
        if (error) *error = path + " is damaged";
        return std::nullopt;
    }
}

bool RecoveryJournal::restore(const std::string& path, SoundDocument& document, const std::string& keptFolder,
                              std::string* error)
{
    std::optional<json> in = readJournal(path, error);
    if (!in) return false;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    try {
        // get<>() throws json::exception on a missing or mistyped value; the catch at the end
        // turns each of these into "is damaged".
        const double rate = (*in)["sampleRate"].get<double>();
        const int32_t sampleSize = (*in)["sampleSize"].get<int32_t>();
        // The negated range refuses a NaN rate as well.
        if (!(rate >= 1.0 && rate <= 1.0e7) || sampleSize < 1 || sampleSize > 64) return fail(path + " is damaged");

        // The source files, each checked to be the very file the clips read.
        std::vector<std::shared_ptr<AudioFile>> sources;
        for (const json& source : (*in)["sources"]) {
            const std::string sourcePath = source["path"].get<std::string>();
            struct stat st {};
            if (::stat(sourcePath.c_str(), &st) != 0) return fail("the file " + sourcePath + " is gone");
            // Compares the whole identity object, so any difference in device, inode, size or time
            // refuses the journal.
            if (identityOf(st) != source["identity"]) return fail("the file " + sourcePath + " has changed since");
            const DocumentType* type = DocumentTypes::named(source["type"].get<std::string>());
            if (!type || !type->open) return fail("the file " + sourcePath + " is of a type that cannot be read");
            std::string why;
            std::shared_ptr<AudioFile> file = type->open(sourcePath, OpenOptions{}, &why);
            if (!file) return fail("the file " + sourcePath + " cannot be read: " + why);
            sources.push_back(std::move(file));
        }
        // The temporary sample files, whole, with their peaks.
        struct Temp {
            std::shared_ptr<TempFile> file;
            std::shared_ptr<MutableAudioClip> whole;
        };
        std::vector<Temp> temps;
        for (const json& temp : (*in)["temps"]) {
            const std::string tempPath = temp["path"].get<std::string>();
            std::string why;
            std::shared_ptr<TempFile> file = TempFile::adoptKeptFile(tempPath, &why);
            if (!file) return fail(why);
            const auto header = temp["header"].get<uint32_t>();
            // Counts 4 bytes per frame after the header: a 4096-byte file with a 96-byte header
            // holds 1000 frames.
            const int64_t frames = (static_cast<int64_t>(file->length()) - header) / 4;
            // A header shorter than TempFile's own, or a file shorter than its header, counts as
            // damage.
            if (header < TempFile::kHeaderLength || frames < 0) return fail(tempPath + " is damaged");
            auto whole = std::make_shared<MutableAudioClip>(file, temp["sampleRate"].get<double>(), header, 0, frames);
            // Each temporary file's peaks are computed once, over the whole file, before any clip
            // is cut from it.
            fillPeaks(*whole);
            temps.push_back({file, whole});
        }
        // Whole-file clips per source and channel, built and filled with peaks when first needed,
        // then shared by every clip cut from them.
        std::map<std::pair<size_t, int32_t>, std::shared_ptr<AudioClip>> wholeSources;

        auto tracks = std::make_shared<TrackList>();
        for (const json& clips : (*in)["tracks"]) {
            auto track = AudioTrack::track();
            for (const json& c : clips) {
                if (c.contains("silence")) {
                    // A negative silence length is taken as 0.
                    track->addClip(AudioClip::silence(std::max<int64_t>(0, c["silence"].get<int64_t>())));
                    continue;
                }
                const int64_t offset = c["offset"].get<int64_t>();
                int64_t frames = c["frames"].get<int64_t>();
                std::shared_ptr<AudioClip> whole;
                if (c.contains("temp")) {
                    const auto index = c["temp"].get<size_t>();
                    if (index >= temps.size()) return fail(path + " is damaged");
                    whole = temps[index].whole;
                    // A growing clip takes everything from its offset to the file's end, which may
                    // be more than the journal recorded.
                    if (c.value("growing", false)) frames = whole->numFrames() - offset;
                } else {
                    const auto index = c["source"].get<size_t>();
                    const auto channel = c["channel"].get<int32_t>();
                    if (index >= sources.size() || channel < 0 || channel >= sources[index]->numChannels())
                        return fail(path + " is damaged");
                    auto& known = wholeSources[{index, channel}];
                    if (!known) {
                        known = std::make_shared<AudioClip>(sources[index], 0,
                                                            static_cast<int64_t>(sources[index]->numFrames()), channel);
                        fillPeaks(*known);
                    }
                    whole = known;
                }
                // The cut must lie inside the whole clip; a growing clip whose offset lies past
                // the file's end gets negative frames and fails here.
                if (offset < 0 || frames < 0 || offset + frames > whole->numFrames()) return fail(path + " is damaged");
                track->addClip(whole->subdataWithOffset(offset, frames));
            }
            tracks->push_back(track);
        }
        // A journal without tracks counts as damaged.
        if (tracks->empty()) return fail(path + " is damaged");

        MarkerList markers;
        for (const json& m : (*in)["markers"]) {
            std::optional<std::string> name;
            if (m.contains("name")) name = m["name"].get<std::string>();
            markers.push_back(std::make_shared<AudioMarker>(m["ident"].get<int32_t>(), m["position"].get<int64_t>(), name));
        }

        // Everything is read: from here on the temporary files belong to this session.
        if (!keptFolder.empty()) {
            // Runs only after every check above has passed, so a failed restore leaves the
            // temporary files where they were.
            for (auto& temp : temps) temp.file->moveIntoKeptFolder(keptFolder);
        }

        // Every failure returns before this point, so the document changes only once the whole
        // journal has been read.
        document.setSampleRate(rate);
        document.setSampleSize(sampleSize);
        document.setMetadata(metadataOfJson((*in)["metadata"]));
        document.setTracks(tracks);
        document.setMarkers(markers);
        document.setFileName((*in).value("fileName", ""));
        document.setFileType((*in).value("fileType", ""));
        // Edited, with nothing to undo: the recovered state has yet to be saved.
        document.undoManager().removeAllActions();
        return true;
    } catch (const json::exception&) {
        return fail(path + " is damaged");
    }
}

} // namespace aurovel
