/*
 * Reverses the selection by walking the source backwards. The run prepares clips through beginRun,
 * then reads blocks from the selection's end and reverses each with requestDataWithNumFrames. It
 * appends them to a ClipWriter and hands the clips to commitClips at the selection's start only
 * after every block is written.
 */
#include "filters/Backwards.h"

#include <algorithm>

#include "datasource/DocumentSource.h"
#include "filters/FilterController.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

const FilterDescription& Backwards::description()
{
    static const FilterDescription d{
        .className = "Backwards",
        .summary = "reverses the selection",
        .create = makeFilter<Backwards>,
    };
    return d;
}

Backwards::Backwards(const std::string& name) : Filter(description(), name) {}

TrackData* Backwards::requestDataWithNumFrames(int32_t count)
{
    TrackData* data = Filter::requestDataWithNumFrames(count);
    if (!data) return nullptr;
    for (auto& buffer : *data) std::reverse(buffer.begin(), buffer.end());
    return data;
}

Filter::Outcome Backwards::performWithController(FilterController& controller, std::string* error)
{
    ClipArray clips;
    if (const auto early = beginRun(controller, clips, error)) return *early;
    const std::shared_ptr<DocumentSource>& s = source();
    const int64_t total = numFrames();
    std::unique_ptr<ProgressSheet> sheet = beginProgress(controller);

    processingWillBegin();
    const int64_t start = s->selectionStartOffset();
    ClipWriter writer(clips);
    int64_t remain = total;
    while (remain > 0) {
        // Example: 40000 frames read 16384 at offset 23616, then 16384 at 7232, then 7232 at 0.
        const auto n = static_cast<int32_t>(std::min<int64_t>(remain, kBlockLength));
        remain -= n;
        s->setMark(start + remain);
        if (!writer.append(requestDataWithNumFrames(n), n, error)) {
            sheet->close();
            return Outcome::Failed;
        }
        // Progress is the share of frames read; an empty selection never enters the loop, so total
        // is never zero here.
        sheet->setProgressValue(static_cast<double>(total - remain) / static_cast<double>(total));
        if (sheet->isCancelled()) {
            sheet->close();
            return Outcome::Cancelled;   // nothing replaced
        }
    }
    sheet->close();
    // The flush comes after the sheet closes and before the commit, so a failed flush also skips
    // commitClips.
    if (!writer.flush(error)) return Outcome::Failed;
    commitClips(controller, clips, start, total);
    return Outcome::Applied;
}

} // namespace aurovel
