// The crash-recovery journal's cost: one journal write (the document's clip
// lists and markers as JSON, replaced atomically) for documents of growing
// edit histories. While recording, the journal is rewritten every
// DocumentJournal::kRecordingInterval seconds, so the time of one write divided
// by that interval is the share of a core journaling takes while recording;
// "bytes_per_audio_s" is what it writes to disk per second of audio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "document/AudioTrack.h"
#include "document/MutableAudioClip.h"
#include "document/SoundDocument.h"
#include "document/TempFile.h"
#include "recovery/DocumentJournal.h"
#include "recovery/RecoveryJournal.h"
#include "values/AudioMarker.h"

using namespace aurovel;

namespace {

// A stereo document of one temporary clip cut into `pieces` clips per track
// by deletions, with a marker per piece.
std::shared_ptr<SoundDocument> editedDocument(int pieces, const std::string& folder)
{
    TempFile::setKeptFolder(folder);
    auto clip = MutableAudioClip::clipWithSampleRate(44100.0);
    clip->appendData(std::vector<float>(44100 * 10, 0.25f));
    clip->finalize();
    TempFile::setKeptFolder({});
    auto document = std::make_shared<SoundDocument>();
    for (int32_t t = 0; t < 2; ++t) document->replaceDataAtOffset(0, 0, t, std::shared_ptr<AudioClip>(clip));
    for (int i = 1; i < pieces; ++i) {
        for (int32_t t = 0; t < 2; ++t) document->replaceDataAtOffset(i * 400, 10, t, ClipList{});
        document->addMarker(std::make_shared<AudioMarker>(i, i * 400, "m"));
    }
    return document;
}

void BM_JournalWrite(benchmark::State& state)
{
    char pattern[] = "/tmp/aurovel-journal-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    auto document = editedDocument(static_cast<int>(state.range(0)), folder);
    const std::string path = folder + "/1.journal";
    size_t bytes = 0;
    for (auto _ : state) {
        auto text = RecoveryJournal::textOfDocument(*document);
        if (!text || !RecoveryJournal::write(path, *text)) state.SkipWithError("journal not written");
        bytes = text ? text->size() : 0;
    }
    state.counters["journal_bytes"] = static_cast<double>(bytes);
    state.counters["bytes_per_audio_s"] = static_cast<double>(bytes) / DocumentJournal::kRecordingInterval;
    document->stopCaches();
    document.reset();
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
}
BENCHMARK(BM_JournalWrite)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
