/*
 * Measures loudness by reading the source's selection from its start in blocks of at most
 * kBlockLength frames and feeding each block to a LoudnessMeter. An optional ProgressSheet gets a
 * scaled progress value after each block and can cancel the measurement. A helper formats measured
 * values as text.
 */
#include "analysis/LoudnessMeasurement.h"

#include <algorithm>
#include <cstdio>

#include "datasource/DocumentSource.h"
#include "foundation/ProgressSheet.h"

namespace aurovel {

LoudnessMeasurement::Outcome LoudnessMeasurement::measure(DocumentSource& source, Loudness& result,
                                                          ProgressSheet* progress, std::string* error,
                                                          double progressFrom, double progressSpan)
{
    // Reset first, so a Failed or Cancelled outcome leaves an empty Loudness rather than values
    // from an earlier call.
    result = Loudness{};
    LoudnessMeter meter(source.numTracks(), source.sampleRate());
    if (!meter.valid()) {
        if (error) *error = meter.error();
        return Outcome::Failed;
    }
    source.setMark(source.start());
    const int64_t total = source.selectionNumFrames();
    int64_t done = 0;
    for (int64_t remain = total; remain > 0;) {
        // Only the last block is shorter: 40000 frames are read as 16384, 16384 and 7232.
        const auto n = static_cast<int32_t>(std::min<int64_t>(remain, kBlockLength));
        // A block the source does not return is skipped, but its frames still count as done, so
        // the loop still ends.
        if (const TrackData* block = source.requestDataWithNumFrames(n)) {
            if (!meter.addTracks(*block, static_cast<size_t>(n))) {
                if (error) *error = meter.error();
                return Outcome::Failed;
            }
        }
        remain -= n;
        done += n;
        if (progress) {
            // total is above zero whenever the loop runs. With from 0.5 and span 0.5, half the
            // frames done gives 0.5 + 0.5 * 0.5 = 0.75.
            progress->setProgressValue(progressFrom + progressSpan * static_cast<double>(done) / static_cast<double>(total));
            if (progress->isCancelled()) return Outcome::Cancelled;
        }
    }
    result = meter.result();
    return Outcome::Measured;
}

std::string LoudnessMeasurement::format(double value, int decimals)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0.0 ? "-inf" : "inf";
    char text[64];
    // decimals is kept within 0 to 6; with 1, -23.04 becomes "-23.0".
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 6), value);
    return text;
}

} // namespace aurovel
