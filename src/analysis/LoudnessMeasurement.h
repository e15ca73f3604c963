#pragma once
// The loudness of a document's range after EBU R 128: the range is read in blocks
// from its start through a LoudnessMeter (see there for what it measures).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ebur128/LoudnessMeter.h"

namespace aurovel {

class DocumentSource;
class ProgressSheet;

class LoudnessMeasurement {
public:
    enum class Outcome { Measured, Cancelled, Failed };
    static constexpr int32_t kBlockLength = 16384;

    // Measures the source's selection from its start. `progress` (may be null)
    // gets the fraction done scaled into [progressFrom, progressFrom + progressSpan],
    // so a two-pass effect can show one bar; a cancel from it answers Cancelled.
    static Outcome measure(DocumentSource& source, Loudness& result, ProgressSheet* progress = nullptr,
                           std::string* error = nullptr, double progressFrom = 0.0, double progressSpan = 1.0);

    // Text for a value: "-23.0"-style with one decimal, or "-inf".
    static std::string format(double value, int decimals = 1);
};

} // namespace aurovel
