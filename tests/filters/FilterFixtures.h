#pragma once
// Documents with known samples, effect runs over frame ranges, and progress
// displays that cancel, for the effect tests.
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "DocumentBuilder.h"
#include "datasource/DocumentSource.h"
#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "filters/DocumentFilterController.h"
#include "filters/Filter.h"
#include "foundation/ProgressSheet.h"
#include "values/SoundSelection.h"

namespace aurovel {

// Readable values in test failures.
inline void PrintTo(const ParameterValue& value, std::ostream* out)
{
    *out << value.description();
}

} // namespace aurovel

namespace aurovel::test {

// Frames [start, end) of `numTracks` tracks from `firstTrack`, as a selection in seconds.
inline SoundSelection frameSelection(const SoundDocument& document, int64_t start, int64_t end, int32_t firstTrack = 0,
                                     int32_t numTracks = -1)
{
    SoundSelection s;
    s.startTime = static_cast<double>(start) / document.sampleRate();
    s.endTime = static_cast<double>(end) / document.sampleRate();
    s.firstTrack = firstTrack;
    s.numTracks = numTracks >= 0 ? numTracks : static_cast<int32_t>(document.countOfTracks()) - firstTrack;
    return s;
}

inline SoundSelection wholeDocument(const SoundDocument& document)
{
    return frameSelection(document, 0, document.numFrames());
}

// What a CancellingSheet saw, kept after the sheet is gone.
struct SheetRecord {
    int polls = 0;
    std::string title;
};

// Cancels at the poll after `pollsBeforeCancel` polls have said "go on".
class CancellingSheet : public ProgressSheet {
public:
    explicit CancellingSheet(int pollsBeforeCancel = 0, SheetRecord* record = nullptr)
        : mLeft(pollsBeforeCancel), mRecord(record)
    {
    }
    ~CancellingSheet() override
    {
        if (mRecord) mRecord->title = title();
    }

protected:
    bool pollCancel() override
    {
        if (mRecord) ++mRecord->polls;
        return mLeft-- <= 0;
    }

private:
    int mLeft;
    SheetRecord* mRecord;
};

// Runs `filter` over `selection` of `document` with a headless controller.
inline Filter::Outcome runFilter(Filter& filter, const std::shared_ptr<SoundDocument>& document,
                                 const SoundSelection& selection, DocumentFilterController* controller = nullptr,
                                 std::string* error = nullptr)
{
    filter.setSource(std::make_shared<DocumentSource>(document, selection));
    DocumentFilterController plain(document);
    return filter.performWithController(controller ? *controller : plain, error);
}

inline Filter::Outcome runFilter(Filter& filter, const std::shared_ptr<SoundDocument>& document)
{
    return runFilter(filter, document, wholeDocument(*document));
}

// n samples of a deterministic signal in -0.9 ... 0.9, different per seed.
inline Samples testSignal(size_t n, int seed = 0)
{
    Samples s(n);
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(seed + 1);
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<float>((static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 1.8);
    }
    return s;
}

} // namespace aurovel::test
